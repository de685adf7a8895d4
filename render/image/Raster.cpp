#include "render/image/Raster.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <deque>
#include <future>
#include <iterator>
#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace klipo {

namespace {
// Smaller blocks come from the allocator, which takes freed ones back at no
// cost; only mapped ones, whose pages fault in afresh, are worth keeping.
constexpr size_t kSmallestMappedBlock = 1024 * 1024;
constexpr size_t kPage = 4096;
}  // namespace

void* allocatePixelBlock(size_t bytes) {
    if (bytes < kSmallestMappedBlock) return ::operator new(bytes);
    void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    // Fresh pages fault in one by one: in huge pages where the system
    // allows, a clip's frame of 8 MB costs a third of the time.
    ::madvise(block, bytes, MADV_HUGEPAGE);
    return block;
}

void freePixelBlock(void* block, size_t bytes) noexcept {
    if (!block) return;
    if (bytes < kSmallestMappedBlock)
        ::operator delete(block);
    else
        ::munmap(block, bytes);
}

uint64_t Raster::nextGeneration() {
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

struct PixelBufferPool::State {
    struct Block {
        size_t bytes;  // what it holds, which may be more than it was asked for
        void* data;
    };
    mutable std::mutex mutex;
    std::deque<Block> blocks;  // oldest first
    // What each block lent out holds, to keep and free it by that size.
    std::unordered_map<void*, size_t> lent;
    size_t held = 0;
    size_t lentBytes = 0;
    size_t maxBytes = 0;
    bool keepsPeak = false;
    bool keeping = true;
    // The most lent at once over the takes of this window and the last.
    size_t peak = 0, lastPeak = 0;
    unsigned takes = 0;

    void lend(void* data, size_t bytes) {
        lent.emplace(data, bytes);
        lentBytes += bytes;
        if (++takes % kTakesPerWindow == 0) {
            lastPeak = peak;
            peak = 0;
        }
        peak = std::max(peak, lentBytes);
    }

    // Kept and lent together may come to the most lent at once of late: that
    // much was in use anyway, and a frame that needs it all again finds it
    // without a fresh block's page faults.
    size_t mostKept() const {
        if (!keeping) return 0;
        if (!keepsPeak) return maxBytes;
        const size_t recent = std::max(peak, lastPeak);
        return std::max(maxBytes, recent > lentBytes ? recent - lentBytes : 0);
    }

    // A few frames' takes: a peak is forgotten that long after it passed.
    static constexpr unsigned kTakesPerWindow = 256;
};

namespace {
// A block kept serves a request this much smaller, and a new one is made
// with this much room to spare: the intermediates of a layer that moves or
// grows differ in size a little from frame to frame, and a block that fits
// none of them costs a fresh block's page faults every frame.
size_t roomFor(size_t bytes) { return bytes / 8; }
}  // namespace

size_t PixelBufferPool::blockBytes(size_t bytes) {
    if (bytes < kSmallestMappedBlock) return bytes;
    return (bytes + roomFor(bytes) + kPage - 1) / kPage * kPage;
}

PixelBufferPool::PixelBufferPool(size_t maxBytes, Keeping keeping) : state_(std::make_unique<State>()) {
    state_->maxBytes = maxBytes;
    state_->keepsPeak = keeping == Keeping::budgetOrRecentPeak;
}

PixelBufferPool::~PixelBufferPool() {
    for (auto& block : state_->blocks) freePixelBlock(block.data, block.bytes);
}

void* PixelBufferPool::take(size_t bytes) {
    if (bytes < kSmallestMappedBlock) return allocatePixelBlock(bytes);
    {
        std::lock_guard lock(state_->mutex);
        auto& blocks = state_->blocks;
        // The smallest block that holds it without wasting more than the
        // room a new one gets (twice that, as both may have it); of equals,
        // the newest: the block just released is the one most likely warm.
        auto best = blocks.rend();
        for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
            if (it->bytes >= bytes && it->bytes - bytes <= 2 * roomFor(bytes) + kPage &&
                (best == blocks.rend() || it->bytes < best->bytes))
                best = it;
        if (best != blocks.rend()) {
            // Lent before it leaves the kept ones: a record that cannot be
            // made leaves it kept, not lost.
            const State::Block block = *best;
            state_->lend(block.data, block.bytes);
            blocks.erase(std::next(best).base());
            state_->held -= block.bytes;
            return block.data;
        }
    }
    const size_t made = blockBytes(bytes);
    void* data = allocatePixelBlock(made);
    try {
        std::lock_guard lock(state_->mutex);
        state_->lend(data, made);
    } catch (...) {
        freePixelBlock(data, made);
        throw;
    }
    return data;
}

void PixelBufferPool::give(void* block, size_t bytes) {
    if (!block) return;
    if (bytes < kSmallestMappedBlock) return freePixelBlock(block, bytes);
    std::vector<State::Block> released;
    {
        std::lock_guard lock(state_->mutex);
        if (auto lent = state_->lent.find(block); lent != state_->lent.end()) {
            bytes = lent->second;
            state_->lentBytes -= bytes;
            state_->lent.erase(lent);
        }
        state_->blocks.push_back({bytes, block});
        state_->held += bytes;
        // Over budget: the blocks unused the longest go back to the system.
        const size_t most = state_->mostKept();
        while (state_->held > most) {
            released.push_back(state_->blocks.front());
            state_->held -= state_->blocks.front().bytes;
            state_->blocks.pop_front();
        }
    }
    for (const State::Block& b : released) freePixelBlock(b.data, b.bytes);
}

void PixelBufferPool::keepNone() {
    std::deque<State::Block> released;
    {
        std::lock_guard lock(state_->mutex);
        state_->keeping = false;
        state_->held = 0;
        released.swap(state_->blocks);
    }
    for (const State::Block& b : released) freePixelBlock(b.data, b.bytes);
}

size_t PixelBufferPool::heldBytes() const {
    std::lock_guard lock(state_->mutex);
    return state_->held;
}

struct RasterCache::State {
    struct Entry {
        std::string key;
        uint64_t id = 0;
        std::weak_ptr<const void> owner;
        bool owned = false;
        uint64_t generation = 0;
        std::shared_future<std::shared_ptr<const Raster>> pixels;
        size_t bytes = 0;  // 0 while being made
    };
    using Order = std::list<Entry>;  // most recently used first

    mutable std::mutex mutex;
    Order order;
    std::unordered_map<std::string, Order::iterator> index;
    size_t held = 0;
    size_t maxBytes = 0;
    uint64_t nextID = 0;

    void erase(Order::iterator it) {
        held -= it->bytes;
        index.erase(it->key);
        order.erase(it);
    }

    Order::iterator findMade(const std::string& key, uint64_t id) {
        auto found = index.find(key);
        return found != index.end() && found->second->id == id ? found->second : order.end();
    }

    // Drops made entries whose owner died, then the least recently used ones
    // until the budget holds.
    void trim() {
        for (auto it = order.begin(); it != order.end();) {
            auto next = std::next(it);
            if (it->bytes > 0 && it->owned && it->owner.expired()) erase(it);
            it = next;
        }
        for (auto it = order.end(); held > maxBytes && it != order.begin();) {
            --it;
            if (it->bytes == 0) continue;
            auto victim = it++;
            erase(victim);
        }
    }
};

RasterCache::RasterCache(size_t maxBytes) : state_(std::make_unique<State>()) { state_->maxBytes = maxBytes; }

RasterCache::~RasterCache() = default;

std::shared_ptr<const Raster> RasterCache::find(const std::string& key, const std::shared_ptr<const void>& owner,
                                                const std::function<Raster()>& make, uint64_t generation) {
    State& s = *state_;
    std::promise<std::shared_ptr<const Raster>> promise;
    std::shared_future<std::shared_ptr<const Raster>> waitFor;
    bool makeApart = false;
    uint64_t id = 0;
    {
        std::lock_guard lock(s.mutex);
        if (auto found = s.index.find(key); found != s.index.end()) {
            auto it = found->second;
            bool stale = (it->owned && (it->owner.expired() || it->owner.lock() != owner)) ||
                         it->generation != generation;
            if (!stale) {
                s.order.splice(s.order.begin(), s.order, it);
                waitFor = it->pixels;
            } else if (it->bytes == 0) {
                makeApart = true;  // still being made from content that has gone
            } else {
                s.erase(it);
            }
        }
        if (!waitFor.valid() && !makeApart) {
            id = ++s.nextID;
            s.order.push_front({key, id, owner, owner != nullptr, generation, promise.get_future().share(), 0});
            s.index[key] = s.order.begin();
        }
    }
    if (waitFor.valid()) return waitFor.get();
    if (makeApart) return std::make_shared<const Raster>(make());

    std::shared_ptr<const Raster> raster;
    try {
        raster = std::make_shared<const Raster>(make());
    } catch (...) {
        promise.set_exception(std::current_exception());
        std::lock_guard lock(s.mutex);
        if (auto it = s.findMade(key, id); it != s.order.end()) s.erase(it);
        throw;
    }
    promise.set_value(raster);
    std::lock_guard lock(s.mutex);
    if (auto it = s.findMade(key, id); it != s.order.end()) {
        it->bytes = std::max<size_t>(raster->pixels.size() * sizeof(uint32_t), 1);
        s.held += it->bytes;
    }
    s.trim();
    return raster;
}

size_t RasterCache::heldBytes() const {
    std::lock_guard lock(state_->mutex);
    return state_->held;
}

}  // namespace klipo
