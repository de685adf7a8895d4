/*
 * Decodes single pictures of the recording on demand and keeps a few of them. `still` returns an
 * image that carries only two time keys; drawing or resolving it asks the store for pixels, which
 * come from memory or from a decoding pass. `prefetch` hands the same keys to a worker thread that
 * runs the same pass ahead of time. `decoding_` is held for a whole pass and `lock_` only briefly
 * inside it, so take them in that order; `wantLock_` guards the worker's request and is released
 * before decoding.
 */
#include "render/reel/TransitionStills.hpp"

#include <algorithm>

#include "render/image/ImageNode.hpp"
#include "render/media/MediaTime.hpp"

namespace klipo {

namespace {

// A decoder walks forward to the next still up to this far; further, a
// decoder of its own seeks there (a forward walk of more than 2 s would make
// the reader scan the whole file for key frames).
constexpr double forwardWalkSec = 1.0;

double secondsOf(std::int64_t key) { return MediaTime{key, MediaTime::defaultTimescale}.seconds(); }

// An image that stands for a still not yet decoded. It shares ownership of the store, so the store
// outlives every image that may still ask for pixels.
class StillNode final : public ImageNode {
public:
    StillNode(std::shared_ptr<TransitionStills> stills, std::int64_t key, std::int64_t paired, int width, int height)
        : stills_(std::move(stills)), key_(key), paired_(paired), extent_(ImageRect::xywh(0, 0, width, height)) {}

    ImageRect extent() const override { return extent_; }
    void render(const PixelRegion& region, RasterView out, const ImageContext& context) const override {
        // Decodes on the drawing thread when the still is not kept, so the first draw can be slow.
        if (PixelImage p = pixels()) return Image::fromRaster(std::move(p)).node().render(region, out, context);
        clearRaster(out);
    }

    PixelImage pixels() const { return stills_->pixels(key_, paired_); }
    TransitionStills& stills() const { return *stills_; }
    std::int64_t key() const { return key_; }
    std::int64_t paired() const { return paired_; }

private:
    std::shared_ptr<TransitionStills> stills_;
    std::int64_t key_, paired_;
    ImageRect extent_;
};

}  // namespace

TransitionStills::TransitionStills(std::filesystem::path rawVideo, int width, int height)
    : rawVideo_(std::move(rawVideo)), width_(std::max(width, 1)), height_(std::max(height, 1)) {}

TransitionStills::~TransitionStills() {
    {
        std::lock_guard guard(wantLock_);
        stopping_ = true;
    }
    wanted_.notify_all();
    // The worker uses `this`, so it must end before the fields go. A pass under way is finished
    // first; a waiting request is dropped.
    if (worker_.joinable()) worker_.join();
}

Image TransitionStills::still(const std::shared_ptr<TransitionStills>& stills, double rawSeconds,
                              double pairedSeconds) {
    // Times are rounded to grid keys here, which lets transitions share a still: 1.0 s and 1.0001
    // s both become key 600.
    return Image(std::make_shared<StillNode>(stills, MediaTime::fromSeconds(rawSeconds).value,
                                             MediaTime::fromSeconds(pairedSeconds).value, stills->width_,
                                             stills->height_));
}

std::optional<Image> TransitionStills::resolved(const Image& image) {
    const auto* node = dynamic_cast<const StillNode*>(&image.node());
    if (!node) return image;
    PixelImage p = node->pixels();
    if (!p) return std::nullopt;
    return Image::fromRaster(std::move(p));
}

void TransitionStills::prefetch(const Image& image) {
    if (const auto* node = dynamic_cast<const StillNode*>(&image.node()))
        node->stills().request(node->key(), node->paired());
}

std::size_t TransitionStills::keptCount() const {
    std::lock_guard guard(lock_);
    return kept_.size();
}

std::optional<PixelImage> TransitionStills::known(std::int64_t key) {
    std::lock_guard guard(lock_);
    // A known gap answers with a null picture, not with nothing, so it is never decoded again.
    if (missing_.count(key)) return PixelImage();
    for (Kept& k : kept_)
        if (k.key == key) {
            // Every lookup counts as a use, including the checks made before decoding or
            // prefetching.
            k.lastUse = ++useClock_;
            return k.pixels;
        }
    return std::nullopt;
}

// Expects a key not stored yet, as it does not look for duplicates. `pixels` ensures this by
// checking and storing under `decoding_`.
void TransitionStills::keep(std::int64_t key, PixelImage pixels) {
    std::lock_guard guard(lock_);
    if (!pixels) {
        missing_.insert(key);
        return;
    }
    if (kept_.size() >= keptStills) {
        auto oldest = std::min_element(kept_.begin(), kept_.end(),
                                       [](const Kept& a, const Kept& b) { return a.lastUse < b.lastUse; });
        kept_.erase(oldest);
    }
    kept_.push_back({key, std::move(pixels), ++useClock_});
}

PixelImage TransitionStills::pixels(std::int64_t key, std::int64_t paired) {
    if (auto p = known(key)) return *p;
    std::lock_guard pass(decoding_);
    if (auto p = known(key)) return *p;  // decoded while this call waited
    std::vector<std::int64_t> keys{key};
    // The check also marks a kept partner as just used, so storing the new still does not push it
    // out.
    if (paired != key && !known(paired)) keys.push_back(paired);
    // A reader only walks forward, so the earlier still comes first.
    std::sort(keys.begin(), keys.end());
    PixelImage wanted;
    std::unique_ptr<SequentialClipReader> reader;
    double origin = 0;
    for (std::int64_t k : keys) {
        const double t = secondsOf(k);
        // Keys 600 and 1080 are 0.8 s apart and share one reader; 600 and 1500 are 1.5 s apart, so
        // the second gets a reader that starts at its own time.
        if (!reader || t - origin > forwardWalkSec) {
            reader = std::make_unique<SequentialClipReader>(rawVideo_, t, std::nullopt, true);
            origin = t;
        }
        PixelImage p = reader->frame(t - origin, false);
        if (k == key) wanted = p;
        keep(k, std::move(p));
    }
    return wanted;
}

void TransitionStills::request(std::int64_t key, std::int64_t paired) {
    if (known(key) && known(paired)) return;
    {
        std::lock_guard guard(wantLock_);
        // Replaces a request the worker has not taken yet: only the newest one counts.
        want_ = {key, paired};
        if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
    }
    wanted_.notify_all();
}

void TransitionStills::work() {
    std::unique_lock guard(wantLock_);
    for (;;) {
        wanted_.wait(guard, [this] { return stopping_ || want_; });
        if (stopping_) return;
        const auto [key, paired] = *std::exchange(want_, std::nullopt);
        // Unlocked while decoding, so `request` and the destructor can take the lock meanwhile.
        guard.unlock();
        pixels(key, paired);
        guard.lock();
    }
}

}  // namespace klipo
