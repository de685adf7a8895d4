/*
 * Lets a test drive playback by hand, without a real timer, sound device or drawing. Ticks come
 * when the test calls for them, the sound's position is a field it sets, and frame requests pile
 * up until it finishes them by index. The item helper ties an item to a compositor the test holds,
 * so the requests made for that item can be inspected there.
 */
#pragma once

// Stand-ins for the playback engine's ticker, sound and compositor.

#include <memory>
#include <optional>
#include <vector>

#include "player/playback/PlaybackServices.hpp"
#include "player/playback/PreviewPlayer.hpp"
#include "render/preview/VideoComposition.hpp"

namespace klipo::testing {

class ManualTicker final : public Ticker {
public:
    void start(std::chrono::milliseconds, std::function<void()> tick) override {
        tick_ = std::move(tick);
        running = true;
    }
    void stop() override { running = false; }
    void tick() {
        // Silent before the first start and after a stop, though the callback is kept.
        if (running && tick_) tick_();
    }
    bool running = false;

private:
    std::function<void()> tick_;
};

class FakeAudioOutput final : public AudioOutput {
public:
    bool start(std::shared_ptr<const PreviewComposition>, const AudioMix&, double fromSec) override {
        // Recorded before availability is looked at, so a refused start is counted too.
        starts.push_back(fromSec);
        playing = available;
        return available;
    }
    void stop() override {
        ++stops;
        playing = false;
    }
    // While playing, an empty `heard` acts as a failed device, and one held at the start position
    // as a device that has not begun.
    std::optional<double> position(std::chrono::nanoseconds) override { return playing ? heard : std::nullopt; }

    bool available = true;
    bool playing = false;
    std::optional<double> heard = 0.0;
    std::vector<double> starts;
    int stops = 0;
};

// One instruction for the whole item.
struct AnyTimeInstruction final : VideoCompositionInstruction {
    MediaTimeRange range;
    explicit AnyTimeInstruction(MediaTimeRange r) : range(r) {}
    MediaTimeRange timeRange() const override { return range; }
    bool enablePostProcessing() const override { return false; }
    bool containsTweening() const override { return true; }
    std::vector<int> requiredSourceTrackIDs() const override { return {1}; }
    int passthroughTrackID() const override { return 0; }
};

// An item of `seconds` at `fps`, 8 × 4 pixels, drawn by `compositor`, with
// an empty mix when it has `sound`.
inline std::shared_ptr<const PlayerItem> itemOf(double seconds, int fps, std::shared_ptr<VideoCompositor> compositor,
                                               bool sound = false) {
    auto asset = std::make_shared<PreviewComposition>();
    const MediaTime length = MediaTime::fromSeconds(seconds);
    asset->insertVideoRange("carrier.mov", {0, 600}, length, {0, 600});
    auto video = std::make_shared<VideoComposition>();
    // Hands out the same compositor at each call, so the test's own pointer sees the requests.
    video->customVideoCompositor = [compositor] { return compositor; };
    video->renderWidth = 8;
    video->renderHeight = 4;
    // One frame lasts 1/fps seconds: at 30 fps an item of 0.2 s holds frames 0 to 5, the last
    // starting at 5/30 s.
    video->frameDuration = {1, fps};
    video->instructions.push_back(std::make_shared<AnyTimeInstruction>(MediaTimeRange{{0, 600}, length}));
    // An empty mix still counts as sound; only nullopt makes an item without any.
    return std::make_shared<PlayerItem>(asset, video, sound ? std::optional<AudioMix>(AudioMix{}) : std::nullopt);
}

// Keeps every request until the test finishes it.
class FakeCompositor final : public VideoCompositor {
public:
    void renderContextChanged(std::shared_ptr<PreviewRenderContext> context) override { contexts.push_back(context); }
    // Finishing a request leaves it in the list, so the indexes of the others stay put.
    void startRequest(std::shared_ptr<VideoFrameRequest> request) override { requests.push_back(std::move(request)); }

    // Finishes the request at `index` with a buffer whose first pixel is its index.
    void finish(size_t index) {
        // Needs a context to have arrived first, and takes the newest one even for a request made
        // under an earlier context.
        auto buffer = contexts.back()->newPixelBuffer();
        buffer->pixels[0] = uint32_t(index);
        requests.at(index)->finish(buffer);
    }
    std::vector<double> times() const {
        std::vector<double> out;
        for (const auto& r : requests) out.push_back(r->compositionTime().seconds());
        return out;
    }

    std::vector<std::shared_ptr<PreviewRenderContext>> contexts;
    std::vector<std::shared_ptr<VideoFrameRequest>> requests;
};

}  // namespace klipo::testing
