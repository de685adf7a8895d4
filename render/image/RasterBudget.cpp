/*
 * Admits callers to a shared count of bytes through a queue of tickets. `reserve` adds a ticket,
 * sleeps until that ticket is at the front and its bytes fit, then books them in a `Hold`, whose
 * end calls `release`. One mutex guards the counts and the queue. A `Hold` keeps a bare pointer,
 * so the budget must outlive it.
 */
#include "render/image/RasterBudget.hpp"

#include <unistd.h>

#include <algorithm>
#include <utility>

namespace klipo {

RasterBudget::RasterBudget(std::uint64_t bytes) : bytes_(bytes) {}

RasterBudget::Hold::Hold(Hold&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

RasterBudget::Hold& RasterBudget::Hold::operator=(Hold&& other) noexcept {
    if (this != &other) {
        if (budget_) budget_->release(bytes_);
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

RasterBudget::Hold::~Hold() {
    if (budget_) budget_->release(bytes_);
}

std::optional<RasterBudget::Hold> RasterBudget::reserve(std::uint64_t bytes, std::stop_token stop) {
    if (stop.stop_requested()) return std::nullopt;
    std::unique_lock lock(mutex_);
    const auto ticket = queue_.insert(queue_.end(), nextTicket_++);
    const bool turn = changed_.wait(lock, stop, [&] {
        // An oversized read let in alone leaves `held_` above `bytes_`, where the unsigned
        // subtraction would wrap, hence the comparison before it. With a budget of 100 and 60
        // held, 40 goes in and 41 waits.
        return queue_.begin() == ticket && (held_ == 0 || (held_ <= bytes_ && bytes <= bytes_ - held_));
    });
    queue_.erase(ticket);
    // The next in line may fit beside this one; a read that gave up may have
    // been what the next waited behind.
    changed_.notify_all();
    if (!turn) return std::nullopt;
    // Still under the lock, so the waiters just woken test against the raised count.
    held_ += bytes;
    mostHeld_ = std::max(mostHeld_, held_);
    return Hold(this, bytes);
}

void RasterBudget::release(std::uint64_t bytes) {
    {
        std::lock_guard lock(mutex_);
        held_ -= bytes;
    }
    changed_.notify_all();
}

std::uint64_t RasterBudget::held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

std::uint64_t RasterBudget::mostHeld() const {
    std::lock_guard lock(mutex_);
    return mostHeld_;
}

std::size_t RasterBudget::waiting() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

RasterBudget& RasterBudget::process() {
    // Never destroyed: a read may still hold some of it on a process-wide
    // executor while the process exits.
    static RasterBudget& budget = *new RasterBudget([] {
        const long pages = ::sysconf(_SC_PHYS_PAGES), pageBytes = ::sysconf(_SC_PAGESIZE);
        const std::uint64_t memory = pages > 0 && pageBytes > 0 ? std::uint64_t(pages) * std::uint64_t(pageBytes) : 0;
        // Where `sysconf` fails, memory is 0 and the clamp gives `kLeast`.
        return std::clamp(memory / 4, kLeast, kMost);
    }());
    return budget;
}

}  // namespace klipo
