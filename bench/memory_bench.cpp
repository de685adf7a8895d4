// Peak memory and threads of documents that repeat one input many times,
// each case in a child process of its own so its peak is its own:
//   video   100 video layers of one 3 s 320×240 clip, resolved and one
//           frame drawn at 1080×1920 — goal ≤ 300 MB, ≤ 40 threads
//   images  500 image layers of one 1170×2532 screenshot, the same —
//           goal ≤ 300 MB
//   phones  200 3D phones showing the clip or the screenshot, resolved with a renderer pool
//           as the preview does and one frame drawn on the GL thread —
//           goal ≤ 1.5 GB
//   wav     a WAV declaring a 1 Hz sample rate, analysed for its beats and
//           mixed under a composition — goal: a message in ≤ 1 s, ≤ 100 MB
// Peak RSS is the child's (wait4), threads are counted in the child after
// the frame, while everything it made is still alive.
// klipo_bench_memory [--case NAME] [--count N]: one case, or all; N
// replaces the number of layers (or of the WAV's samples), to measure a
// smaller reproducer.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchSupport.hpp"
#include "core/composition/CompositionSpec.hpp"
#include "core/support/Failure.hpp"
#include "render/audio/AudioMixer.hpp"
#include "render/audio/CompositionAudioMuxer.hpp"
#include "render/audio/MusicAnalyzer.hpp"
#include "render/audio/PcmWav.hpp"
#include "render/composition/Composition3D.hpp"
#include "render/composition/CompositionRenderer.hpp"
#include "render/composition/ResolvedComposition.hpp"
#include "render/image/ImageContext.hpp"
#include "render/image/ImageFile.hpp"
#include "render/media/FrameSequenceEncoder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace klipo;

constexpr int W = 1080, H = 1920;

struct Case {
    const char* name;
    int count;  // layers, or samples of the WAV
    const char* goal;
};

const Case cases[] = {
    {"video", 100, "<= 300 MB, <= 40 threads"},
    {"images", 500, "<= 300 MB"},
    {"phones", 200, "<= 1.5 GB"},
    {"wav", 4096, "a message in <= 1 s, <= 100 MB"},
};

// A 3 s 320×240 clip with some structure, made by our own writer.
void writeClip(const fs::path& path) {
    const int w = 320, h = 240, fps = 30;
    FrameSequenceEncoder encoder(path, w, h, fps, CompositionVideoCodec::h264, OutputContainer::mp4);
    Raster frame(w, h);
    for (int i = 0; i < 3 * fps; ++i) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                frame.pixels[std::size_t(y * w + x)] =
                    packPixel(255, (x + 3 * i) & 255, (y * 255) / h, ((x / 32 + y / 32 + i / 10) % 2) * 200);
        encoder.append(frame.view(), i);
    }
    encoder.finish();
}

// A phone screenshot's size.
void writeScreenshot(const fs::path& path) {
    const int w = 1170, h = 2532;
    Raster r(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            r.pixels[std::size_t(y) * w + x] = packPixel(255, (x * 255) / w, (y * 255) / h, ((x / 64 + y / 64) % 2) * 200);
    ImageFile::writePNG(r, path);
}

CompositionRenderer::Config documentOf(std::vector<CompositionLayer> layers, const fs::path& dir) {
    CompositionSpec spec;
    spec.output = {W, H, 30};
    spec.background = BackgroundFill::solid(RGBAColor(0.1, 0.1, 0.12, 1));
    CompositionScene scene;
    scene.durationSec = 3;
    scene.layers = std::move(layers);
    spec.scenes.push_back(std::move(scene));
    CompositionRenderer::Config config;
    config.spec = std::move(spec);
    config.output = "/dev/null";
    config.assetRoot = dir;
    return config;
}

CompositionLayer layerOf(LayerContent content, double x, double y) {
    CompositionLayer layer;
    layer.position = {x, y};
    layer.content = std::move(content);
    return layer;
}

// Resolves the document and draws its frame at 1 s into pixels.
void resolveAndDraw(const CompositionRenderer::Config& config) {
    ResolvedComposition resolved(config);
    Image frame = resolved.needsMainActorRender()
                      ? resolved.renderOwner()->run([&] { return resolved.frameAsync(1.0); })
                      : resolved.frame(1.0);
    const ImageContext context;
    Raster pixels = context.render(frame, PixelRegion{0, 0, W, H});
    std::printf("threads %ld\n", bench::processStatus("Threads:"));
    std::fflush(stdout);
}

void videoCase(const fs::path& dir, int count) {
    std::vector<CompositionLayer> layers;
    for (int i = 0; i < count; ++i) {
        VideoContent video;
        video.clip.path = "clip.mp4";
        const double x = (i % 10) / 10.0, y = (i / 10 % 10) / 10.0;
        video.rect = NormalizedRect{x, y, 0.3, 0.2};
        layers.push_back(layerOf(LayerContent{video}, 0, 0));
    }
    resolveAndDraw(documentOf(std::move(layers), dir));
}

void imagesCase(const fs::path& dir, int count) {
    std::vector<CompositionLayer> layers;
    for (int i = 0; i < count; ++i) {
        ImageContent image;
        image.path = "screenshot.png";
        image.heightFraction = 0.3;
        image.cornerRadiusFraction = i % 2 ? 0.08 : 0.0;
        layers.push_back(layerOf(LayerContent{image}, 100 + (i * 37) % 880, 200 + (i * 53) % 1500));
    }
    resolveAndDraw(documentOf(std::move(layers), dir));
}

void phonesCase(const fs::path& dir, int count) {
    std::vector<CompositionLayer> layers;
    for (int i = 0; i < count; ++i) {
        DeviceContent device;
        device.screen = i % 2 ? ScreenSource::still("screenshot.png")
                              : ScreenSource::video(VideoClip{"clip.mp4", 0, std::nullopt, std::nullopt});
        device.basePaddingPx = 40;
        DeviceScene3D scene;
        scene.poseTrack = {DevicePoseKeyframe{0, {6, -30 + double(i % 60), 0}}};
        device.scene3D = scene;
        layers.push_back(layerOf(LayerContent{device}, W / 2.0, H / 2.0));
    }
    auto config = documentOf(std::move(layers), dir);
    config.rendererPool = std::make_shared<Composition3DRendererPool>();
    resolveAndDraw(config);
}

void wavCase(const fs::path& dir) {
    const fs::path wav = dir / "one-hertz.wav";
    const auto start = bench::Clock::now();
    try {
        BeatAnalysis a = MusicAnalyzer::analyze(wav);
        std::printf("analysed without a message: %.1f bpm\n", a.bpm);
    } catch (const Failure& f) {
        std::printf("message after %.3f s: %s\n", bench::since(start), f.message().c_str());
    }
    // The mix the preview plays and the export encodes: its first second.
    CompositionAudio audio;
    audio.music = MusicBed{};
    audio.music->path = wav.string();
    AudioComposition composition;
    std::vector<AudioMixInputParameters> params;
    const auto mixStart = bench::Clock::now();
    CompositionAudioMuxer::insertAudio(audio, composition, dir, 10, params);
    AudioMixer mixer(composition, params);
    std::vector<float> left(1024), right(1024);
    for (int i = 0; i < AudioMixer::sampleRate / 1024; ++i) mixer.read(1024, left.data(), right.data());
    std::printf("first second mixed after %.3f s\n", bench::since(mixStart));
    std::printf("threads %ld\n", bench::processStatus("Threads:"));
    std::fflush(stdout);
}

int runCase(const std::string& name, int count, const fs::path& dir) {
    if (name == "video") videoCase(dir, count);
    else if (name == "images") imagesCase(dir, count);
    else if (name == "phones") phonesCase(dir, count);
    else if (name == "wav") wavCase(dir);
    else return 2;
    return 0;
}

// Runs this program again for one case; prints what it printed and its peak.
void spawnCase(const Case& c, int count, const fs::path& dir) {
    std::printf("%s, %d %s (load %s):\n", c.name, count, std::strcmp(c.name, "wav") ? "layers" : "samples",
                bench::loadAverage().c_str());
    std::fflush(stdout);
    const auto start = bench::Clock::now();
    const auto finished =
        bench::runAndWait({"/proc/self/exe", "--child", c.name, std::to_string(count), dir.string()});
    if (!finished) {
        std::puts("  could not start the case");
        return;
    }
    const double seconds = bench::since(start);
    std::printf("  peak RSS %.0f MB, %.1f s%s (goal %s)\n", double(finished->usage.ru_maxrss) / 1024.0, seconds,
                finished->succeeded ? "" : " — the case failed", c.goal);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && !std::strcmp(argv[1], "--child"))
        return runCase(argv[2], std::atoi(argv[3]), argv[4]);

    std::string only;
    int count = 0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--case")) only = argv[++i];
        else if (!std::strcmp(argv[i], "--count")) count = std::max(1, std::atoi(argv[++i]));
    }
    const fs::path dir = fs::temp_directory_path() / ("klipo-memory-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    writeClip(dir / "clip.mp4");
    writeScreenshot(dir / "screenshot.png");
    for (const Case& c : cases) {
        if (!only.empty() && only != c.name) continue;
        const int n = count ? count : c.count;
        // Declared at one sample a second.
        if (!std::strcmp(c.name, "wav")) writePcmWav(dir / "one-hertz.wav", std::vector<float>(std::size_t(n), 0.3f), 1, 1);
        spawnCase(c, n, dir);
    }
    fs::remove_all(dir);
    return 0;
}
