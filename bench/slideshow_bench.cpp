// A slideshow of photos in the assembled editor, as a user makes one: SCENES
// scenes of SECONDS each at 1080 × 1920, 30 fps, each showing its own
// 12-megapixel JPEG (4000 × 3000; one picture under SCENES names, made in
// FOLDER/photos-WxH first when missing) as tall as the canvas.
//   klipo_bench_slideshow FOLDER SCENES SECONDS [--photo WxH] STEP...
// The steps run in the order given, each with a fresh peak:
//   play N          plays N seconds (from the start, or on from where the
//                   last play stopped): the resident memory every 5 s, the
//                   frames the preview presented a second, and the peak
//   export          exports it as H.264 at 1080p through the editor, beside
//                   the paused preview: its time and the process's peak
//   export-playing  the same while the preview plays on
// Every picture a process draws is kept within one budget (an eighth of the
// machine's memory, 256 MB to 1 GB): the peaks show what else there is.
// The picture library (glib) before Qt, whose `signals` keyword it uses as a name.
#include "bench/PictureBenchSupport.hpp"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.hpp"
#include "bench/EditorBenchSupport.hpp"
#include "bench/EventLoopSupport.hpp"
#include "player/playback/PreviewPlayer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace klipo;
using bench::since;
using bench::spinUntil;

double statusMB(const char* field) { return double(bench::processStatus(field)) / 1024; }

// Starts a fresh peak, so that the next reading of VmHWM is this one's.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

CompositionSpec slideshow(const fs::path& photos, int scenes, double seconds) {
    CompositionSpec spec;
    spec.output = {1080, 1920, 30};
    spec.background = BackgroundFill::solid(RGBAColor(0.1, 0.1, 0.1, 1));
    for (int i = 0; i < scenes; ++i) {
        ImageContent image;
        image.path = bench::photoName(photos, i).string();
        image.heightFraction = 1;  // as tall as the canvas, its sides cut off
        CompositionLayer layer;
        layer.position = {540, 960};
        layer.content = {image};
        CompositionScene scene;
        scene.durationSec = seconds;
        scene.layers.push_back(layer);
        spec.scenes.push_back(scene);
    }
    return spec;
}

struct Bench {
    bench::OpenedEditor& opened;
    long presented = 0;  // frames the preview put on screen

    CompositionEditorModel& model() { return *opened.editor.model; }

    void play(double seconds) {
        resetPeak();
        if (!model().isPlaying()) model().togglePlay();
        const auto start = bench::Clock::now();
        for (int step = 1; step * 5 <= seconds + 1e-9; ++step) {
            const long before = presented;
            spinUntil([] { return false; }, 5);
            std::printf("  play %3.0f s: %6.0f MB resident, %4.1f frames a second, at %.1f s of the slideshow\n",
                        since(start), statusMB("VmRSS:"), double(presented - before) / 5, model().currentTime());
        }
        model().togglePlay();
        std::printf("play: peak %.0f MB\n", statusMB("VmHWM:"));
    }

    bool exportIt(const fs::path& to, bool playing) {
        resetPeak();
        if (playing && !model().isPlaying()) model().togglePlay();
        model().setExportResolution(ResolutionPreset::p1080);
        model().setExportVideoCodec(VideoCodec::h264);
        bool done = false;
        const auto start = bench::Clock::now();
        model().exportTo(to, [&] { done = true; });
        double most = 0;
        while (!done) {
            spinUntil([&] { return done; }, 1);
            most = std::max(most, statusMB("VmRSS:"));
        }
        if (model().isPlaying()) model().togglePlay();
        if (model().errorMessage()) {
            std::printf("the export failed: %s\n", model().errorMessage()->c_str());
            return false;
        }
        std::printf("export%s: %.1f s, peak %.0f MB (resident at most %.0f MB at a look each second); load average "
                    "%s\n",
                    playing ? " while the preview plays" : " beside the paused preview", since(start),
                    statusMB("VmHWM:"), most, bench::loadAverage().c_str());
        fs::remove(to);
        return true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s FOLDER SCENES SECONDS [--photo WxH] [play N] [export] [export-playing]\n",
                     argv[0]);
        return 2;
    }
    const fs::path folder = argv[1];
    const int scenes = std::atoi(argv[2]);
    const double seconds = std::atof(argv[3]);
    if (scenes < 1 || scenes > 999 || !(seconds > 0)) return 2;
    int first = 4, width = 4000, height = 3000;
    if (argc > 5 && std::string(argv[4]) == "--photo") {
        if (std::sscanf(argv[5], "%dx%d", &width, &height) != 2 || width < 1 || height < 1) return 2;
        first = 6;
    }
    const fs::path photos = folder / ("photos-" + std::to_string(width) + "x" + std::to_string(height));
    if (bench::makeJpegUnderNames(photos, scenes, width, height) != 0) return 1;

    resetPeak();
    auto opened = bench::openInEditor(folder / "editor", "Slideshow", slideshow(photos, scenes, seconds));
    if (!opened) return 1;
    spinUntil([] { return false; }, 2);  // the first frame and what is read ahead of it
    std::printf("%d scenes of %.2f s, each a %d × %d JPEG as tall as the canvas: opened, peak %.0f MB, %.0f MB "
                "resident\n",
                scenes, seconds, width, height, statusMB("VmHWM:"), statusMB("VmRSS:"));
    Bench b{*opened};
    opened->editor.player->setFrameOutput([&b](const PresentedFrame&) { ++b.presented; });

    for (int i = first; i < argc; ++i) {
        const std::string step = argv[i];
        if (step == "play" && i + 1 < argc) {
            b.play(std::atof(argv[++i]));
        } else if (step == "export" || step == "export-playing") {
            if (!b.exportIt(folder / "editor" / "slideshow.mp4", step == "export-playing")) return 1;
        } else {
            std::fprintf(stderr, "unknown step %s\n", step.c_str());
            return 2;
        }
    }
    opened->editor.model.reset();
    fs::remove_all(folder / "editor");
    return 0;
}
