#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "render/image/Image.hpp"
#include "render/media/SequentialClipReader.hpp"

namespace klipo {

// The recording's stills either side of a reel's screen transitions. A still
// is decoded when a frame first draws it (or just ahead, through
// `prefetch`), shared by every transition showing the same moment, and only
// the few most recently used stay decoded: a reel's memory does not grow
// with its transitions.
class TransitionStills {
public:
    // Both stills of the transition on screen and both of the next one.
    static constexpr std::size_t keptStills = 4;

    // `width` × `height`: the recording's picture size, the stills' extent.
    TransitionStills(std::filesystem::path rawVideo, int width, int height);
    ~TransitionStills();
    TransitionStills(const TransitionStills&) = delete;
    TransitionStills& operator=(const TransitionStills&) = delete;

    // The picture the recording shows at `rawSeconds` (taken on the 1/600 s
    // grid), as an image whose pixels are decoded when it is drawn; it draws
    // nothing where the recording has no picture. `pairedSeconds`, the other
    // still of its transition, is decoded in the same pass.
    static Image still(const std::shared_ptr<TransitionStills>& stills, double rawSeconds, double pairedSeconds);

    // A still's pixels as an image of its own, decoded now unless kept; none
    // when the recording has no picture there. Any other image is itself.
    static std::optional<Image> resolved(const Image& image);
    // Has a still decoded on a thread of the store's while frames before it
    // are drawn; returns at once. Nothing for other images or kept stills.
    static void prefetch(const Image& image);

    // Stills decoded now; for tests and benches.
    std::size_t keptCount() const;

    // Pixels of the still at `key` (1/600 s); null where there is no picture.
    PixelImage pixels(std::int64_t key, std::int64_t paired);

private:
    // Absent: not decoded; null: no picture there.
    std::optional<PixelImage> known(std::int64_t key);
    void keep(std::int64_t key, PixelImage pixels);
    void request(std::int64_t key, std::int64_t paired);
    void work();

    const std::filesystem::path rawVideo_;
    const int width_, height_;

    mutable std::mutex lock_;
    struct Kept {
        std::int64_t key = 0;
        PixelImage pixels;
        std::uint64_t lastUse = 0;
    };
    std::vector<Kept> kept_;          // lock_
    std::set<std::int64_t> missing_;  // lock_
    std::uint64_t useClock_ = 0;      // lock_

    std::mutex decoding_;  // one decoding pass at a time

    std::mutex wantLock_;
    std::condition_variable wanted_;
    std::optional<std::pair<std::int64_t, std::int64_t>> want_;  // wantLock_
    bool stopping_ = false;                                      // wantLock_
    std::thread worker_;                                         // started by the first prefetch
};

}  // namespace klipo
