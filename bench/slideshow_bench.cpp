// A slideshow of photos in the assembled editor, as a user makes one: SCENES
// scenes of SECONDS each at 1080 × 1920, 30 fps, each showing a
// 12-megapixel JPEG (4000 × 3000; one picture under SCENES names, made in
// FOLDER/photos-WxH first when missing) as tall as the canvas.
//   klipo_bench_slideshow FOLDER SCENES SECONDS [OPTION...] STEP...
// Options:
//   --photo WxH     photos of W × H
//   --png           PNG photos (decoded whole, then kept smaller), not JPEGs
//   --distinct N    N pictures, scene i showing picture i mod N
//   --own-size      each photo drawn at its own size, not as tall as the canvas
//   --line MB       the resident memory a play reports the time above
//                   (1400 MB by default)
// The steps run in the order given, each with a fresh peak:
//   play N          plays N seconds (from the start, or on from where the
//                   last play stopped) and a second after, when the editor
//                   has rewound a play that reached the end: the resident
//                   memory every 5 s, the frames the preview presented a
//                   second, the peak (looked at every 5 ms: when, and what
//                   the pictures held then), and how long the memory stayed
//                   above the line, in all and at a stretch
//   export          exports it as H.264 at 1080p through the editor, beside
//                   the paused preview: its time and the process's peak
//   export-playing  the same while the preview plays on
// Every picture a process draws is kept within one budget (an eighth of the
// machine's memory, 256 MB to 1 GB) with those being read and those frames
// still draw: the peaks show what else there is.
// The picture library (glib) before Qt, whose `signals` keyword it uses as a name.
#include "bench/PictureBenchSupport.hpp"

#include <QCoreApplication>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.hpp"
#include "bench/EditorBenchSupport.hpp"
#include "bench/EventLoopSupport.hpp"
#include "player/playback/PreviewPlayer.hpp"
#include "render/composition/PictureKeeper.hpp"
#include "render/image/RasterBudget.hpp"

namespace {

namespace fs = std::filesystem;
using namespace klipo;
using bench::since;
using bench::spinUntil;

double statusMB(const char* field) { return double(bench::processStatus(field)) / 1024; }

// Starts a fresh peak, so that the next reading of VmHWM is this one's.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

constexpr double MB = 1 << 20;

// The resident memory, looked at every 5 ms on a thread of its own: the
// peak, what the pictures took then, and the time spent above a line.
class MemoryWatch {
public:
    explicit MemoryWatch(double lineMB) : line_(lineMB * MB) {}
    ~MemoryWatch() { stop(); }

    void start() {
        stop();
        peak_ = {};
        above_ = longest_ = 0;
        stopping_ = false;
        thread_ = std::thread([this] { run(); });
    }
    void stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }
    void print() const {
        std::printf("  peak seen %.0f MB at %.1f s: pictures kept %.0f MB, held with those being read or still drawn "
                    "%.0f MB, decodes holding %.0f MB; %.2f s above %.0f MB in all, %.2f s at a stretch\n",
                    peak_.resident / MB, peak_.at, peak_.kept / MB, peak_.held / MB, peak_.decoding / MB, above_,
                    line_ / MB, longest_);
    }

private:
    struct Sample {
        double at = 0;  // seconds since the watch started
        double resident = 0, kept = 0, held = 0, decoding = 0;
    };

    static double resident() {
        std::ifstream statm("/proc/self/statm");
        long size = 0, pages = 0;
        statm >> size >> pages;
        return double(pages) * double(::sysconf(_SC_PAGESIZE));
    }

    void run() {
        constexpr auto period = std::chrono::milliseconds(5);
        double stretch = 0;
        const auto start = bench::Clock::now();
        auto last = start;
        while (!stopping_) {
            std::this_thread::sleep_for(period);
            const auto now = bench::Clock::now();
            const double dt = std::chrono::duration<double>(now - last).count();
            last = now;
            const Sample s{bench::since(start), resident(), double(PictureKeeper::process()->keptBytes()),
                           double(PictureKeeper::process()->heldBytes()), double(RasterBudget::process().held())};
            if (s.resident > peak_.resident) peak_ = s;
            if (s.resident > line_) {
                above_ += dt;
                stretch += dt;
                longest_ = std::max(longest_, stretch);
            } else {
                stretch = 0;
            }
        }
    }

    const double line_;
    std::thread thread_;
    std::atomic<bool> stopping_{true};
    Sample peak_;
    double above_ = 0, longest_ = 0;
};

struct Slides {
    int scenes = 0;
    double seconds = 0;
    int distinct = 0;  // pictures: scene i shows picture i mod distinct
    bool ownSize = false;
    std::string extension = "jpg";
};

CompositionSpec slideshow(const fs::path& photos, const Slides& slides) {
    CompositionSpec spec;
    spec.output = {1080, 1920, 30};
    spec.background = BackgroundFill::solid(RGBAColor(0.1, 0.1, 0.1, 1));
    for (int i = 0; i < slides.scenes; ++i) {
        ImageContent image;
        image.path = bench::photoName(photos, i % slides.distinct, slides.extension).string();
        if (!slides.ownSize) image.heightFraction = 1;  // as tall as the canvas, its sides cut off
        CompositionLayer layer;
        layer.position = {540, 960};
        layer.content = {image};
        CompositionScene scene;
        scene.durationSec = slides.seconds;
        scene.layers.push_back(layer);
        spec.scenes.push_back(scene);
    }
    return spec;
}

struct Bench {
    bench::OpenedEditor& opened;
    MemoryWatch watch;
    long presented = 0;  // frames the preview put on screen

    CompositionEditorModel& model() { return *opened.editor.model; }

    void play(double seconds) {
        resetPeak();
        watch.start();
        if (!model().isPlaying()) model().togglePlay();
        const auto start = bench::Clock::now();
        for (int step = 1; step * 5 <= seconds + 1e-9; ++step) {
            const long before = presented;
            spinUntil([] { return false; }, 5);
            std::printf("  play %3.0f s: %6.0f MB resident, %4.1f frames a second, at %.1f s of the slideshow\n",
                        since(start), statusMB("VmRSS:"), double(presented - before) / 5, model().currentTime());
        }
        const bool ended = !model().isPlaying();
        if (!ended) model().togglePlay();
        // What the pause or the end draws, and lets go of.
        spinUntil([] { return false; }, 1);
        watch.stop();
        std::printf("play%s: peak %.0f MB, load average %s\n", ended ? " (to the end)" : "", statusMB("VmHWM:"),
                    bench::loadAverage().c_str());
        watch.print();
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
    auto usage = [&] {
        std::fprintf(stderr,
                     "usage: %s FOLDER SCENES SECONDS [--photo WxH] [--png] [--distinct N] [--own-size] [--line MB] [play N] "
                     "[export] [export-playing]\n",
                     argv[0]);
        return 2;
    };
    if (argc < 4) return usage();
    const fs::path folder = argv[1];
    Slides slides{std::atoi(argv[2]), std::atof(argv[3])};
    if (slides.scenes < 1 || slides.scenes > 999 || !(slides.seconds > 0)) return usage();
    slides.distinct = slides.scenes;
    int first = 4, width = 4000, height = 3000;
    double lineMB = 1400;
    for (; first < argc && std::string(argv[first]).starts_with("--"); ++first) {
        const std::string option = argv[first];
        if (option == "--own-size") {
            slides.ownSize = true;
            continue;
        }
        if (option == "--png") {
            slides.extension = "png";
            continue;
        }
        if (first + 1 >= argc) return usage();
        const char* value = argv[++first];
        if (option == "--photo") {
            if (std::sscanf(value, "%dx%d", &width, &height) != 2 || width < 1 || height < 1) return usage();
        } else if (option == "--distinct") {
            slides.distinct = std::atoi(value);
            if (slides.distinct < 1 || slides.distinct > slides.scenes) return usage();
        } else if (option == "--line") {
            lineMB = std::atof(value);
            if (!(lineMB > 0)) return usage();
        } else {
            return usage();
        }
    }
    const fs::path photos = folder / ("photos-" + std::to_string(width) + "x" + std::to_string(height) +
                                      (slides.extension == "jpg" ? "" : "-" + slides.extension));
    if (bench::makePhotoUnderNames(photos, slides.distinct, width, height, slides.extension) != 0) return 1;

    resetPeak();
    auto opened = bench::openInEditor(folder / "editor", "Slideshow", slideshow(photos, slides));
    if (!opened) return 1;
    spinUntil([] { return false; }, 2);  // the first frame and what is read ahead of it
    std::printf("%d scenes of %.2f s, %d %d × %d %s %s; pictures kept within %.0f MB: opened, peak %.0f MB, "
                "%.0f MB resident\n",
                slides.scenes, slides.seconds, slides.distinct, width, height, slides.extension == "png" ? "PNGs" : "JPEGs",
                slides.ownSize ? "at their own size" : "as tall as the canvas", PictureKeeper::processBudget() / MB,
                statusMB("VmHWM:"), statusMB("VmRSS:"));
    Bench b{*opened, MemoryWatch(lineMB)};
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
