#include "render/image/Raster.hpp"

#include <deque>
#include <iterator>
#include <mutex>
#include <vector>

namespace klipo {

namespace {
// Smaller blocks are cheap for the system allocator; only frame-sized ones
// are worth keeping.
constexpr size_t kSmallestPooledBlock = 64 * 1024;
}  // namespace

struct PixelBufferPool::State {
    struct Block {
        size_t bytes;
        void* data;
    };
    mutable std::mutex mutex;
    std::deque<Block> blocks;  // oldest first
    size_t held = 0;
    size_t maxBytes = 0;
};

PixelBufferPool::PixelBufferPool(size_t maxBytes) : state_(std::make_unique<State>()) { state_->maxBytes = maxBytes; }

PixelBufferPool::~PixelBufferPool() {
    for (auto& block : state_->blocks) ::operator delete(block.data);
}

void* PixelBufferPool::take(size_t bytes) {
    if (bytes >= kSmallestPooledBlock) {
        std::lock_guard lock(state_->mutex);
        auto& blocks = state_->blocks;
        // Newest first: the block just released is the one most likely warm.
        for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
            if (it->bytes != bytes) continue;
            void* data = it->data;
            blocks.erase(std::next(it).base());
            state_->held -= bytes;
            return data;
        }
    }
    return ::operator new(bytes);
}

void PixelBufferPool::give(void* block, size_t bytes) {
    if (!block) return;
    if (bytes < kSmallestPooledBlock || bytes > state_->maxBytes) {
        ::operator delete(block);
        return;
    }
    std::vector<void*> released;
    {
        std::lock_guard lock(state_->mutex);
        state_->blocks.push_back({bytes, block});
        state_->held += bytes;
        // Over budget: the blocks unused the longest go back to the system.
        while (state_->held > state_->maxBytes) {
            released.push_back(state_->blocks.front().data);
            state_->held -= state_->blocks.front().bytes;
            state_->blocks.pop_front();
        }
    }
    for (void* data : released) ::operator delete(data);
}

size_t PixelBufferPool::heldBytes() const {
    std::lock_guard lock(state_->mutex);
    return state_->held;
}

}  // namespace klipo
