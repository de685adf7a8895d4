#pragma once

// Stand-ins for the playback engine's ticker, sound and compositor.

#include <memory>
#include <optional>
#include <vector>

#include "player/playback/PlaybackServices.hpp"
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
        if (running && tick_) tick_();
    }
    bool running = false;

private:
    std::function<void()> tick_;
};

class FakeAudioOutput final : public AudioOutput {
public:
    bool start(std::shared_ptr<const PreviewComposition>, const AudioMix&, double fromSec) override {
        starts.push_back(fromSec);
        playing = available;
        return available;
    }
    void stop() override {
        ++stops;
        playing = false;
    }
    std::optional<double> position(std::chrono::nanoseconds) override { return playing ? heard : std::nullopt; }

    bool available = true;
    bool playing = false;
    std::optional<double> heard = 0.0;
    std::vector<double> starts;
    int stops = 0;
};

// Keeps every request until the test finishes it.
class FakeCompositor final : public VideoCompositor {
public:
    void renderContextChanged(std::shared_ptr<PreviewRenderContext> context) override { contexts.push_back(context); }
    void startRequest(std::shared_ptr<VideoFrameRequest> request) override { requests.push_back(std::move(request)); }

    // Finishes the request at `index` with a buffer whose first pixel is its index.
    void finish(size_t index) {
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
