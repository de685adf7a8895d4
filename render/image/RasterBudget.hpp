#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <stop_token>

namespace klipo {

// The memory that pictures being read may take at once, here and in their
// reader programs. A read reserves the most it will hold before it decodes
// and waits while others hold the budget, so that reads side by side take
// what the budget allows, not a picture per core. Reads are let in in the
// order they asked. A read that finds nothing held goes ahead whatever it
// needs: a picture larger than the whole budget still reads, alone.
class RasterBudget {
public:
    explicit RasterBudget(std::uint64_t bytes);
    RasterBudget(const RasterBudget&) = delete;
    RasterBudget& operator=(const RasterBudget&) = delete;

    // What one read holds, given back when it goes.
    class Hold {
    public:
        Hold() = default;
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&& other) noexcept;
        ~Hold();
        std::uint64_t bytes() const { return bytes_; }

    private:
        friend class RasterBudget;
        Hold(RasterBudget* budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {}
        RasterBudget* budget_ = nullptr;
        std::uint64_t bytes_ = 0;
    };

    // Waits until `bytes` fit beside what is held, or nothing is held, and
    // its turn has come; nothing when stopped first.
    std::optional<Hold> reserve(std::uint64_t bytes, std::stop_token stop = {});

    std::uint64_t bytes() const { return bytes_; }
    std::uint64_t held() const;
    // The most held at once so far.
    std::uint64_t mostHeld() const;
    // Reads waiting for their turn.
    std::size_t waiting() const;

    // The budget every read of this process shares: a quarter of the
    // machine's memory, at least kLeast, at most kMost. The largest picture
    // allowed is 256 MB of pixels: kMost lets a few of those, or many
    // pictures of camera size, decode side by side.
    static RasterBudget& process();
    static constexpr std::uint64_t kLeast = std::uint64_t(256) << 20;
    static constexpr std::uint64_t kMost = std::uint64_t(1) << 30;

private:
    void release(std::uint64_t bytes);

    const std::uint64_t bytes_;
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::uint64_t held_ = 0, mostHeld_ = 0;
    std::list<std::uint64_t> queue_;  // tickets of waiting reads, first come first
    std::uint64_t nextTicket_ = 0;
};

}  // namespace klipo
