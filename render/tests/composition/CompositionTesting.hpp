#pragma once

#include <time.h>

#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/composition/CompositionSpec.hpp"
#include "core/support/FileStamp.hpp"
#include "core/theme/RGBAColor.hpp"
#include "render/composition/Composition3D.hpp"
#include "render/composition/CompositionRenderer.hpp"
#include "render/image/ImageFile.hpp"
#include "render/image/Raster.hpp"
#include "render/media/FrameSequenceEncoder.hpp"

namespace klipo::testing {

// A document of the given size and rate whose scenes last `durations`
// seconds each, on a plain dark background.
inline CompositionSpec specOf(std::int64_t W, std::int64_t H, std::int64_t fps, std::vector<double> durations) {
    CompositionSpec spec;
    spec.output = {W, H, fps};
    spec.background = BackgroundFill::solid(RGBAColor(0.1, 0.1, 0.1, 1));
    for (double d : durations) {
        CompositionScene scene;
        scene.durationSec = d;
        spec.scenes.push_back(scene);
    }
    return spec;
}

inline CompositionLayer layerOf(LayerContent content, PixelPoint position = {0, 0}) {
    CompositionLayer layer;
    layer.position = position;
    layer.content = std::move(content);
    return layer;
}

inline CompositionLayer solidLayer(const RGBAColor& color) {
    return layerOf(LayerContent{BackgroundFill::solid(color)});
}

// One colour for each scene index below 64: four levels in each channel,
// 85 apart in 8 bits, so a frame's scene reads back after encoding.
inline RGBAColor sceneColour(std::size_t i) {
    auto level = [i](int shift) { return double((i >> shift) & 3) / 3; };
    return RGBAColor(level(0), level(2), level(4), 1);
}
// The scene index whose colour is nearest 8-bit red, green, blue.
inline std::size_t sceneOfColour(int r, int g, int b) {
    auto level = [](int v, int shift) { return std::size_t(std::lround(double(v) / 85)) << shift; };
    return level(r, 0) | level(g, 2) | level(b, 4);
}

inline CompositionRenderer::Config configOf(CompositionSpec spec, std::filesystem::path output = "/dev/null") {
    CompositionRenderer::Config c;
    c.spec = std::move(spec);
    c.output = std::move(output);
    return c;
}

// A w × h PNG with one colour per quadrant (top-left red, top-right green,
// bottom-left blue, bottom-right white), so crops and flips show.
inline std::filesystem::path writeQuadrantsPNG(const std::filesystem::path& path, int w, int h) {
    Raster r(w, h);
    for (int v = 0; v < h; ++v)
        for (int u = 0; u < w; ++u) {
            bool right = u >= w / 2, bottom = v >= h / 2;
            r.pixels[std::size_t(v * w + u)] = !bottom ? (right ? 0xFF00FF00u : 0xFFFF0000u)
                                                       : (right ? 0xFFFFFFFFu : 0xFF0000FFu);
        }
    std::filesystem::create_directories(path.parent_path());
    ImageFile::writePNG(r, path);
    return path;
}

// A short H.264 clip whose frame i is filled with colour(i).
template <class ColourOf>
std::filesystem::path writeClip(const std::filesystem::path& path, int w, int h, int fps, int frames, ColourOf colour) {
    std::filesystem::create_directories(path.parent_path());
    FrameSequenceEncoder encoder(path, w, h, fps, CompositionVideoCodec::h264, OutputContainer::mp4);
    Raster frame(w, h);
    for (int i = 0; i < frames; ++i) {
        std::fill(frame.pixels.begin(), frame.pixels.end(), colour(i));
        encoder.append(frame.view(), i);
    }
    encoder.finish();
    return path;
}

// Spins until the coarse clock that status change times are taken from has
// passed `stamp`'s, so that a change made afterwards moves it.
inline void waitPastChangeTime(const FileStamp& stamp) {
    timespec now{};
    do ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    while (std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec <= stamp.changedNs);
}

// Canvas pixel at (x, y) counted from the bottom-left corner.
inline uint32_t canvasPixel(const Raster& r, int x, int y) { return r.at(x, r.height - 1 - y); }

// Runs posted work on a thread of its own, as the GL thread would.
class ThreadExecutor final : public RenderOwnerExecutor {
public:
    ThreadExecutor() : thread_([this] { loop(); }) {}
    ~ThreadExecutor() override {
        post({});
        thread_.join();
    }
    void post(std::function<void()> work) override {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
        wake_.notify_one();
    }
    std::thread::id id() const { return thread_.get_id(); }

private:
    void loop() {
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return !queue_.empty(); });
                work = std::move(queue_.front());
                queue_.pop_front();
            }
            if (!work) return;
            work();
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::thread thread_;
};

}  // namespace klipo::testing
