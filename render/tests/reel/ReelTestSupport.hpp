#pragma once

// A raw recording whose frames carry their own number, and the reel effects
// fixture, for the reel tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/effects/EffectsSpec.hpp"
#include "core/support/JsonCoding.hpp"
#include "render/image/Image.hpp"
#include "render/image/Raster.hpp"
#include "render/media/VideoWriter.hpp"

namespace klipo::testing {

// The number sits in a band across the middle of the picture: ten cells,
// white for a set bit, most significant first, wide enough to survive the
// encoder.
inline constexpr int kNumberBits = 10;

inline Raster numberedFrame(int width, int height, int index, int fps) {
    Raster r(width, height);
    // A screen-like picture: a tinted page changing colour every second,
    // a header bar and list rows, so goldens show where the footage went.
    const int second = index / std::max(fps, 1);
    const std::uint32_t page = 0xFF000000u | (std::uint32_t(60 + 40 * (second % 5)) << 16) |
                               (std::uint32_t(120 + 25 * (second % 4)) << 8) | std::uint32_t(200 - 30 * (second % 3));
    const int bandTop = height / 2 - height / 16, bandBottom = height / 2 + height / 16;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint32_t px = page;
            if (y < height / 10) px = 0xFF202830u;
            else if (y > height * 6 / 10 && (y / (height / 20)) % 2 == 0 && x > width / 12 && x < width * 11 / 12)
                px = 0xFFF2F2F2u;
            if (y >= bandTop && y < bandBottom) {
                const int cell = x * kNumberBits / width;
                const bool on = (index >> (kNumberBits - 1 - cell)) & 1;
                px = on ? 0xFFFFFFFFu : 0xFF000000u;
            }
            r.pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] = px;
        }
    return r;
}

inline int readFrameNumber(const Raster& r) {
    int value = 0;
    const int y = r.height / 2;
    for (int cell = 0; cell < kNumberBits; ++cell) {
        const int cx = (2 * cell + 1) * r.width / (2 * kNumberBits);
        int sum = 0;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) sum += int((r.at(cx + dx, y + dy) >> 8) & 0xFF);
        value = value * 2 + (sum / 25 > 128 ? 1 : 0);
    }
    return value;
}

// H.264, tagged BT.709 so a reader converts the number band back exactly.
inline void writeNumberedRecording(const std::filesystem::path& path, int width, int height, int fps, int frames) {
    VideoWriter writer(path);
    VideoWriter::Settings s;
    s.codec = VideoWriter::Codec::h264;
    s.muxer = "mov";
    s.width = width;
    s.height = height;
    s.fps = fps;
    s.bt709 = true;
    s.keyFrameInterval = fps;
    s.lossless = true;  // the same footage on any machine
    ASSERT_FALSE(writer.addInput(s));
    ASSERT_FALSE(writer.start());
    for (int i = 0; i < frames; ++i) ASSERT_FALSE(writer.append(numberedFrame(width, height, i, fps).view(), i * (600 / fps)));
    ASSERT_FALSE(writer.finish());
}

// A 160 × 90 reel on a plain background with room for the phone; tests add
// what they look at.
inline EffectsSpec plainSpec() {
    EffectsSpec spec;
    spec.output = {160, 90, 30, OutputConfig::Aspect::landscape};
    spec.background.fill = BackgroundFill::solid(RGBAColor(0.2, 0.2, 0.25, 1));
    spec.background.padding = 8;  // the default 120 would leave the phone a pixel
    return spec;
}

// A frame painted as the compositor paints it, at the plain spec's size.
template <class Renderer>
Raster paint(const Renderer& renderer, const Image& image) {
    Raster r(160, 90);
    renderer.paint(image, r);
    return r;
}

inline EffectsSpec reelFixture() {
    return decodeFromFile<EffectsSpec>(std::filesystem::path(KLIPO_FIXTURES_DIR) / "reel" / "effects.json");
}

}  // namespace klipo::testing

#include "render/tests/support/MediaTestSupport.hpp"
#include "render/tests/support/TemporaryFolder.hpp"

namespace klipo::testing {

inline constexpr int kRawWidth = 390;
inline constexpr int kRawHeight = 844;
inline constexpr int kRawFps = 60;
inline constexpr int kRawFrames = 360;  // 6 s

// Written once per test program.
inline const std::filesystem::path& numberedRecording() {
    static const TemporaryFolder folder("klipo-reel-raw");
    static const std::filesystem::path path = [] {
        auto p = folder / "raw.mov";
        writeNumberedRecording(p, kRawWidth, kRawHeight, kRawFps, kRawFrames);
        return p;
    }();
    return path;
}

}  // namespace klipo::testing
