#include "render/image/Raster.hpp"

#include <mutex>
#include <unordered_map>

namespace klipo {

namespace {
// Smaller blocks are cheap for the system allocator; only frame-sized ones
// are worth keeping.
constexpr size_t kSmallestPooledBlock = 64 * 1024;
}  // namespace

struct PixelBufferPool::State {
    mutable std::mutex mutex;
    std::unordered_multimap<size_t, void*> blocks;
    size_t held = 0;
    size_t maxBytes = 0;
};

PixelBufferPool::PixelBufferPool(size_t maxBytes) : state_(std::make_unique<State>()) { state_->maxBytes = maxBytes; }

PixelBufferPool::~PixelBufferPool() {
    for (auto& [bytes, block] : state_->blocks) ::operator delete(block);
}

void* PixelBufferPool::take(size_t bytes) {
    if (bytes >= kSmallestPooledBlock) {
        std::lock_guard lock(state_->mutex);
        if (auto it = state_->blocks.find(bytes); it != state_->blocks.end()) {
            void* block = it->second;
            state_->blocks.erase(it);
            state_->held -= bytes;
            return block;
        }
    }
    return ::operator new(bytes);
}

void PixelBufferPool::give(void* block, size_t bytes) {
    if (!block) return;
    if (bytes >= kSmallestPooledBlock) {
        std::lock_guard lock(state_->mutex);
        if (state_->held + bytes <= state_->maxBytes) {
            state_->blocks.emplace(bytes, block);
            state_->held += bytes;
            return;
        }
    }
    ::operator delete(block);
}

size_t PixelBufferPool::heldBytes() const {
    std::lock_guard lock(state_->mutex);
    return state_->held;
}

}  // namespace klipo
