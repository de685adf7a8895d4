// Picture decoding, printed side by side:
//   screenshot: a 1170 × 2532 screenshot-like picture as HEIC, PNG and JPEG,
//     median decode time through ImageFile over 9 runs, with the peak memory
//     one decode adds in this process; JPEG also through the picture library,
//     which the plain JPEGs skip.
//   start: one read through the picture reader program, which every HEIC,
//     GIF, TIFF, WebP, PDF and 16-bit or profiled PNG takes (time, and the
//     memory and threads it leaves in this process: none).
//   bomb: 200-byte files declaring 8000 × 6250 pixels (50 M) as PNG, GIF and
//     JPEG: time and peak memory to refuse one (goal: at most 50 ms and
//     20 MB; the GIF's refusal is the reader program's, its start included).
// Pin it (taskset) and read the load average it prints.
//
// A composition's many pictures, timed as whole processes from outside
// (e.g. /usr/bin/time, or one command against the other):
//   klipo_bench_picture make FOLDER    writes 200 photos of 1200 × 1600 into
//                                      FOLDER, HEIC, TIFF and WebP in turn
//   klipo_bench_picture batch FOLDER   reads them all through one readAll
//   klipo_bench_picture vips FOLDER    has the picture library's own tool
//                                      copy each, one after another
//                                      (`vips copy in out.v`)
//   klipo_bench_picture composition FOLDER
//                                      opens a 1080 × 1920 composition whose
//                                      200 image layers show them as
//                                      thumbnails, as the preview opens it
//   klipo_bench_picture thumbnails FOLDER
//                                      the same for 100 image layers showing
//                                      48-megapixel JPEGs (8000 × 6000, no
//                                      metadata: the plain JPEG path), made
//                                      in FOLDER first when missing (one
//                                      picture under 100 names: the reads
//                                      key pictures by path, so each is read).
//                                      Prints the peak resident memory of
//                                      the opening process.
//   klipo_bench_picture thumbnails-export FOLDER
//                                      exports those 100 layers' 3 s
//                                      composition as a movie: the time of
//                                      the whole export and the peak
//                                      resident memory
//   klipo_bench_picture slideshow FOLDER
//                                      exports a slideshow of 500 one-second
//                                      scenes at 1080 × 1920, 30 fps, each
//                                      showing a 12-megapixel JPEG (4000 ×
//                                      3000, one picture under 500 names,
//                                      made in FOLDER first when missing) as
//                                      tall as the canvas: the time of the
//                                      whole export (the opening within it)
//                                      and the peak resident memory
//   klipo_bench_picture slideshow-open FOLDER
//                                      the same slideshow opened and its
//                                      first frame drawn, as the preview
//                                      opens it
//   klipo_bench_picture slideshow-backgrounds FOLDER [SCENES]
//                                      exports the same slideshow with each
//                                      scene's picture as its background
//                                      image instead of an image layer
//                                      (SCENES of them, 500 unless given)
//   klipo_bench_picture slideshow-backgrounds-open FOLDER [SCENES]
//                                      those scenes opened and the first
//                                      frame drawn, as the preview opens it
//                                      (a composition keeping every picture
//                                      holds 48 MB a scene)
//   klipo_bench_picture scene FOLDER COUNT [natural]
//                                      one 1 s scene of COUNT image layers,
//                                      each its own 48-megapixel JPEG (one
//                                      picture under COUNT names, made in
//                                      FOLDER first when missing) as tall as
//                                      the canvas, or at its own size with
//                                      "natural" (2000 × 1500 pixels kept a
//                                      picture, or all 8000 × 6000), opened
//                                      and its first frame drawn
//   klipo_bench_picture heic FILE      writes an 8000 × 6000 HEIC of the
//                                      same bands and noise, for timing a
//                                      large picture by hand
//   klipo_bench_picture one FILE       reads one picture whole, as a layer
//                                      showing it alone does (a batch of
//                                      one); time it against
//                                      `vips copy FILE out.v`
//   klipo_bench_picture digest FOLDER  the digest of its bytes that each
//                                      read of a picture by a composition
//                                      takes, beside the read: a 12-megapixel
//                                      JPEG (4000 × 3000) and a 48-megapixel
//                                      HEIC (8000 × 6000), made in FOLDER
//                                      first when missing, read whole and as
//                                      tall as a 1080 × 1920 canvas; medians
//                                      of runs with the file cached
//   klipo_bench_picture tiff FOLDER    48-megapixel deflate TIFFs (8000 ×
//                                      6000, the bands and noise above), in
//                                      strips and in tiles, made in FOLDER
//                                      first when missing, each read whole
//                                      alone through the reader program:
//                                      medians of 5 reads of the wall time
//                                      and of the reader's processor time
#include <malloc.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vips/vips.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.hpp"
#include "bench/PictureBenchSupport.hpp"
#include "render/composition/ContentDigest.hpp"
#include "render/composition/ResolvedComposition.hpp"
#include "render/image/ImageContext.hpp"
#include "render/image/ImageFile.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace klipo;
using klipo::bench::Clock;
using klipo::bench::median;
using klipo::bench::since;
using klipo::bench::makeJpegUnderNames;
using klipo::bench::photoName;
using klipo::bench::detailedPicture;

// The process's resident and peak resident memory, in MB.
double statusMB(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::string(key).size())) / 1024;
    return 0;
}

// Starts a fresh peak, so that the next reading of VmHWM is this one's.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

int threads() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// The peak resident memory `work` adds, run once in a child process.
template <class Work>
double peakMB(Work work) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        // Memory the parent freed but kept would be reused unseen.
        malloc_trim(0);
        const double before = statusMB("VmRSS:");
        resetPeak();
        work();
        const double peak = statusMB("VmHWM:") - before;
        if (write(pipeEnds[1], &peak, sizeof peak) != sizeof peak) _exit(1);
        _exit(0);
    }
    double peak = -1;
    if (read(pipeEnds[0], &peak, sizeof peak) != sizeof peak) peak = -1;
    waitpid(child, nullptr, 0);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    return peak;
}

double decodeMs(const fs::path& file, int runs) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto t = Clock::now();
        auto raster = ImageFile::readRaster(file);
        times.push_back(since(t) * 1e3);
        if (!raster) std::printf("  %s did not decode\n", file.c_str());
    }
    return median(times);
}

// The picture library's own JPEG path, as the plain JPEGs would take it.
double decodeThroughLibrary(const fs::path& file, int runs) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto t = Clock::now();
        VipsImage* image = vips_image_new_from_file(file.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
        VipsImage* alpha = nullptr;
        vips_addalpha(image, &alpha, nullptr);
        std::size_t bytes = 0;
        void* pixels = vips_image_write_to_memory(alpha, &bytes);
        times.push_back(since(t) * 1e3);
        g_free(pixels);
        g_object_unref(alpha);
        g_object_unref(image);
    }
    return median(times);
}

void writeBytes(const fs::path& path, std::vector<unsigned char> bytes) {
    bytes.resize(200, 0);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void be32(std::vector<unsigned char>& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<unsigned char>(v >> s));
}

uint32_t crc32(const unsigned char* data, std::size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= data[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// Headers only; the rest of the 200 bytes is zeros.
void writeBombs(const fs::path& dir) {
    std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    be32(png, 8000);
    be32(png, 6250);
    png.insert(png.end(), {8, 6, 0, 0, 0});
    be32(png, crc32(png.data() + 12, 17));
    be32(png, 200 - 33 - 12);
    png.insert(png.end(), {'I', 'D', 'A', 'T'});
    writeBytes(dir / "bomb.png", png);
    writeBytes(dir / "bomb.gif", {'G', 'I', 'F', '8', '9', 'a', 0x40, 0x1F, 0x6A, 0x18, 0x80, 0, 0, 0, 0, 0, 255, 255,
                                  255, ',', 0, 0, 0, 0, 0x40, 0x1F, 0x6A, 0x18, 0, 2});
    writeBytes(dir / "bomb.jpg", {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0x18, 0x6A, 0x1F, 0x40, 1, 1, 0x11, 0, 0xFF, 0xDA,
                                  0, 8, 1, 1, 0, 0, 0x3F, 0});
}

constexpr int kBatchPictures = 200;

int makeBatch(const fs::path& dir) {
    fs::create_directories(dir);
    if (VIPS_INIT("klipo-picture-bench")) return 1;
    for (int i = 0; i < kBatchPictures; ++i) {
        // Each its own, so that no reader can take one for another.
        VipsImage* shot = detailedPicture(1200 + i % 7, 1600);
        const std::string name = (dir / ("photo" + std::to_string(i))).string();
        int rc = 0;
        switch (i % 3) {
            case 0:
                rc = vips_heifsave(shot, (name + ".heic").c_str(), "Q", 80, "compression",
                                   VIPS_FOREIGN_HEIF_COMPRESSION_HEVC, nullptr);
                break;
            case 1:
                rc = vips_tiffsave(shot, (name + ".tiff").c_str(), "compression", VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE,
                                   nullptr);
                break;
            default: rc = vips_webpsave(shot, (name + ".webp").c_str(), "Q", 85, nullptr); break;
        }
        g_object_unref(shot);
        if (rc != 0) {
            std::fprintf(stderr, "%s\n", vips_error_buffer());
            return 1;
        }
    }
    return 0;
}

std::vector<fs::path> batchFiles(const fs::path& dir) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() != ".v") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

int readBatch(const fs::path& dir) {
    std::vector<ImageFile::Request> requests;
    for (const fs::path& file : batchFiles(dir)) requests.push_back({file, std::nullopt, std::nullopt});
    const auto t = Clock::now();
    int read = 0;
    for (const ImageFile::Read& r : ImageFile::readAll(requests)) read += bool(r.raster);
    std::printf("%d of %zu pictures read in %.2f s\n", read, requests.size(), since(t));
    return read == int(requests.size()) ? 0 : 1;
}

int readOne(const fs::path& file) {
    const auto t = Clock::now();
    const ImageFile::Read read = ImageFile::readAll({{file, std::nullopt, std::nullopt}}).front();
    if (!read.raster) {
        std::fprintf(stderr, "%s\n", read.failure.c_str());
        return 1;
    }
    std::printf("%d × %d read in %.2f s\n", read.raster->width, read.raster->height, since(t));
    return 0;
}

CompositionRenderer::Config thumbnailComposition(const fs::path& dir, int& layers) {
    CompositionSpec spec;
    spec.output = {1080, 1920, 30};
    spec.background = BackgroundFill::solid(RGBAColor(0.1, 0.1, 0.1, 1));
    CompositionScene scene;
    scene.durationSec = 3;
    int i = 0;
    for (const fs::path& file : batchFiles(dir)) {
        ImageContent image;
        image.path = file.string();
        image.heightFraction = 0.1;
        CompositionLayer layer;
        layer.position = {double(54 + (i % 10) * 108), double(96 + (i / 10) * 96)};
        layer.content = {image};
        scene.layers.push_back(layer);
        ++i;
    }
    spec.scenes.push_back(scene);
    CompositionRenderer::Config config;
    config.spec = spec;
    config.output = dir / "thumbnails.mp4";
    layers = i;
    return config;
}

int openComposition(const fs::path& dir) {
    int layers = 0;
    const CompositionRenderer::Config config = thumbnailComposition(dir, layers);
    resetPeak();
    const auto t = Clock::now();
    ResolvedComposition resolved(config);
    std::printf("%zu pictures of %d image layers opened in %.2f s, peak %.0f MB\n",
                resolved.media().picturesDecoded(), layers, since(t), statusMB("VmHWM:"));
    return 0;
}

constexpr int kThumbnailPictures = 100;

// One 48-megapixel JPEG under kThumbnailPictures names (the reads key
// pictures by path, so each is read).
int makeThumbnailPictures(const fs::path& dir) { return makeJpegUnderNames(dir, kThumbnailPictures, 8000, 6000); }

constexpr int kSlides = 500;

CompositionRenderer::Config slideshow(const fs::path& dir) {
    CompositionSpec spec;
    spec.output = {1080, 1920, 30};
    spec.background = BackgroundFill::solid(RGBAColor(0.1, 0.1, 0.1, 1));
    for (int i = 0; i < kSlides; ++i) {
        ImageContent image;
        image.path = photoName(dir, i).string();
        image.heightFraction = 1;  // as tall as the canvas, its sides cut off
        CompositionLayer layer;
        layer.position = {540, 960};
        layer.content = {image};
        CompositionScene scene;
        scene.durationSec = 1;
        scene.layers.push_back(layer);
        spec.scenes.push_back(scene);
    }
    CompositionRenderer::Config config;
    config.spec = spec;
    config.output = dir / "slideshow.mp4";
    return config;
}

// Each scene's own picture as its background, covering the canvas.
CompositionRenderer::Config slideshowOfBackgrounds(const fs::path& dir, int scenes) {
    CompositionSpec spec;
    spec.output = {1080, 1920, 30};
    spec.background = BackgroundFill::solid(RGBAColor(0.1, 0.1, 0.1, 1));
    for (int i = 0; i < scenes; ++i) {
        CompositionScene scene;
        scene.durationSec = 1;
        scene.background =
            BackgroundFill::image(BackgroundImage{photoName(dir, i).string(), std::nullopt});
        spec.scenes.push_back(scene);
    }
    CompositionRenderer::Config config;
    config.spec = spec;
    config.output = dir / "slideshow.mp4";
    return config;
}

int exportTimed(const CompositionRenderer::Config& config, const char* what) {
    resetPeak();
    const auto t = Clock::now();
    try {
        CompositionRenderer::render(config, [](std::string_view) {});
    } catch (const std::exception& e) {
        std::printf("the export failed: %s\n", e.what());
        return 1;
    }
    std::printf("%s exported in %.1f s, peak %.0f MB; load average %s\n", what, since(t), statusMB("VmHWM:"),
                klipo::bench::loadAverage().c_str());
    fs::remove(config.output);
    return 0;
}

int exportSlideshow(const fs::path& dir) {
    if (makeJpegUnderNames(dir, kSlides, 4000, 3000) != 0) return 1;
    return exportTimed(slideshow(dir), "500 one-second scenes of a 12-megapixel JPEG each");
}

int openTimed(const CompositionRenderer::Config& config, const char* what) {
    resetPeak();
    const auto t = Clock::now();
    ResolvedComposition resolved(config);
    const double opened = since(t);
    const ImageContext context;
    context.render(resolved.frame(0), PixelRegion{0, 0, 1080, 1920});
    std::printf("%s: opened in %.2f s, first frame after %.2f s, %zu pictures read, peak %.0f MB\n", what, opened,
                since(t), resolved.media().picturesDecoded(), statusMB("VmHWM:"));
    return 0;
}

int openSlideshow(const fs::path& dir) {
    if (makeJpegUnderNames(dir, kSlides, 4000, 3000) != 0) return 1;
    return openTimed(slideshow(dir), "500 one-second scenes of a 12-megapixel JPEG each");
}

int openSlideshowOfBackgrounds(const fs::path& dir, int scenes) {
    if (scenes < 1 || scenes > kSlides) return 2;
    if (makeJpegUnderNames(dir, kSlides, 4000, 3000) != 0) return 1;
    const std::string what = fmt::format("{} one-second scenes, each on a 12-megapixel JPEG as its background", scenes);
    return openTimed(slideshowOfBackgrounds(dir, scenes), what.c_str());
}

int openSceneOfPhotos(const fs::path& dir, int count, bool natural) {
    if (count < 1 || count > kThumbnailPictures) return 2;
    if (makeThumbnailPictures(dir) != 0) return 1;
    CompositionRenderer::Config config;
    config.spec.output = {1080, 1920, 30};
    CompositionScene scene;
    scene.durationSec = 1;
    for (int i = 0; i < count; ++i) {
        ImageContent image;
        image.path = photoName(dir, i).string();
        if (!natural) image.heightFraction = 1;
        CompositionLayer layer;
        layer.position = {540, 960};
        layer.content = {image};
        scene.layers.push_back(layer);
    }
    config.spec.scenes.push_back(scene);
    const std::string what = fmt::format("one scene of {} 48-megapixel JPEGs {}", count,
                                         natural ? "at their own size" : "as tall as the canvas");
    return openTimed(config, what.c_str());
}

int exportSlideshowOfBackgrounds(const fs::path& dir, int scenes) {
    if (scenes < 1 || scenes > kSlides) return 2;
    if (makeJpegUnderNames(dir, kSlides, 4000, 3000) != 0) return 1;
    const std::string what = fmt::format("{} one-second scenes, each on a 12-megapixel JPEG as its background,", scenes);
    return exportTimed(slideshowOfBackgrounds(dir, scenes), what.c_str());
}

int makeLargeHeic(const fs::path& file) {
    if (VIPS_INIT("klipo-picture-bench")) return 1;
    VipsImage* shot = detailedPicture(8000, 6000);
    const int rc = vips_heifsave(shot, file.c_str(), "Q", 80, "compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC, nullptr);
    g_object_unref(shot);
    if (rc != 0) std::fprintf(stderr, "%s\n", vips_error_buffer());
    return rc == 0 ? 0 : 1;
}

// The processor time of the children reaped so far, in ms.
double childrenCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (double(usage.ru_utime.tv_sec) + double(usage.ru_stime.tv_sec)) * 1e3 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

int timeTiffs(const fs::path& dir) {
    fs::create_directories(dir);
    struct Kind {
        const char* name;
        bool tiled;
    } const kinds[] = {{"strips.tif", false}, {"tiles.tif", true}};
    for (const Kind& kind : kinds) {
        const fs::path file = dir / kind.name;
        if (fs::exists(file)) continue;
        // Written in a child: the picture library's memory stays out of this process.
        const pid_t child = fork();
        if (child == 0) {
            if (VIPS_INIT("klipo-picture-bench")) _exit(1);
            VipsImage* shot = detailedPicture(8000, 6000);
            const int rc = vips_tiffsave(shot, file.c_str(), "compression", VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE,
                                         "tile", gboolean(kind.tiled), nullptr);
            _exit(rc == 0 ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
    }
    std::printf("load %s\n", klipo::bench::loadAverage().c_str());
    for (const Kind& kind : kinds) {
        std::vector<double> wall, cpu;
        for (int run = 0; run < 5; ++run) {
            const double cpu0 = childrenCpuMs();
            const auto t = Clock::now();
            const ImageFile::Read read = ImageFile::readAll({{dir / kind.name, std::nullopt, std::nullopt}}).front();
            wall.push_back(since(t) * 1e3);
            cpu.push_back(childrenCpuMs() - cpu0);
            if (!read.raster) {
                std::fprintf(stderr, "%s: %s\n", kind.name, read.failure.c_str());
                return 1;
            }
        }
        std::printf("%-10s %6.1f MB  read whole %6.0f ms  reader's processor time %6.0f ms\n", kind.name,
                    double(fs::file_size(dir / kind.name)) / 1048576, median(wall), median(cpu));
    }
    return 0;
}

int timeDigests(const fs::path& dir) {
    if (makeJpegUnderNames(dir, 1, 4000, 3000) != 0) return 1;
    const fs::path heic = dir / "large.heic";
    if (!fs::exists(heic) && makeLargeHeic(heic) != 0) return 1;
    std::printf("%-12s %8s %10s %14s %16s\n", "", "file MB", "digest ms", "read whole ms", "read 1920 tall ms");
    for (const fs::path& file : {photoName(dir, 0), heic}) {
        auto timed = [](int runs, const auto& work) {
            std::vector<double> ms;
            for (int i = 0; i < runs; ++i) {
                const auto t = Clock::now();
                work();
                ms.push_back(since(t) * 1e3);
            }
            return median(ms);
        };
        const double digest = timed(9, [&] { ContentDigest::ofFile(file); });
        const double whole = timed(3, [&] { ImageFile::readAll({{file, std::nullopt, std::nullopt}}); });
        const ImageFile::DrawSize tall{0, 1920};
        const double shown = timed(3, [&] { ImageFile::readAll({{file, tall, tall}}); });
        std::printf("%-12s %8.1f %10.2f %14.0f %16.0f\n", file.extension().c_str(),
                    double(fs::file_size(file)) / 1048576, digest, whole, shown);
    }
    std::printf("load average %s\n", klipo::bench::loadAverage().c_str());
    return 0;
}

int copyEachWithVips(const fs::path& dir) {
    const std::string out = (dir / "out.v").string();
    for (const fs::path& file : batchFiles(dir)) {
        std::string program = "vips", command = "copy", in = file.string(), to = out;
        char* argv[] = {program.data(), command.data(), in.data(), to.data(), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "vips", nullptr, nullptr, argv, environ) != 0) return 1;
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
    }
    fs::remove(out);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "slideshow-backgrounds")
        return exportSlideshowOfBackgrounds(argv[2], std::atoi(argv[3]));
    if ((argc == 4 || argc == 5) && std::string(argv[1]) == "scene")
        return openSceneOfPhotos(argv[2], std::atoi(argv[3]), argc == 5 && std::string(argv[4]) == "natural");
    if (argc == 4 && std::string(argv[1]) == "slideshow-backgrounds-open")
        return openSlideshowOfBackgrounds(argv[2], std::atoi(argv[3]));
    if (argc == 3) {
        const std::string mode = argv[1];
        if (mode == "make") return makeBatch(argv[2]);
        if (mode == "batch") return readBatch(argv[2]);
        if (mode == "vips") return copyEachWithVips(argv[2]);
        if (mode == "composition") return openComposition(argv[2]);
        if (mode == "heic") return makeLargeHeic(argv[2]);
        if (mode == "one") return readOne(argv[2]);
        if (mode == "digest") return timeDigests(argv[2]);
        if (mode == "tiff") return timeTiffs(argv[2]);
        if (mode == "slideshow") return exportSlideshow(argv[2]);
        if (mode == "slideshow-open") return openSlideshow(argv[2]);
        if (mode == "slideshow-backgrounds") return exportSlideshowOfBackgrounds(argv[2], kSlides);
        if (mode == "slideshow-backgrounds-open") return openSlideshowOfBackgrounds(argv[2], kSlides);
        if (mode == "thumbnails-export") {
            if (makeThumbnailPictures(argv[2]) != 0) return 1;
            int layers = 0;
            return exportTimed(thumbnailComposition(argv[2], layers), "100 thumbnails of 48-megapixel JPEGs, 3 s,");
        }
        if (mode == "thumbnails") {
            if (makeThumbnailPictures(argv[2]) != 0) return 1;
            return openComposition(argv[2]);
        }
        return 2;
    }
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    sched_getaffinity(0, sizeof cpus, &cpus);
    std::printf("picture bench: %d cores, load average %s\n", CPU_COUNT(&cpus), klipo::bench::loadAverage().c_str());
    const fs::path dir = fs::temp_directory_path() / ("klipo-picture-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);

    // The reader program's start, measured alone.
    writeBombs(dir);
    {
        const double before = statusMB("VmRSS:");
        const int threadsBefore = threads();
        const auto t = Clock::now();
        ImageFile::read(dir / "bomb.gif");
            std::printf("start: %.1f ms, +%.1f MB resident, threads %d -> %d\n", since(t) * 1e3,
                    statusMB("VmRSS:") - before, threadsBefore, threads());
    }

    const int W = 1170, H = 2532;
    VipsImage* shot = detailedPicture(W, H);
    vips_heifsave(shot, (dir / "shot.heic").c_str(), "Q", 80, "compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC,
                  nullptr);
    vips_pngsave(shot, (dir / "shot.png").c_str(), "strip", TRUE, nullptr);
    vips_jpegsave(shot, (dir / "shot.jpg").c_str(), "Q", 90, "strip", TRUE, nullptr);
    g_object_unref(shot);
    // The bench's own writing (the HEVC encoder above all) leaves threads.
    std::printf("threads after writing the pictures: %d\n", threads());

    const int runs = 9;
    std::printf("screenshot %d x %d, median of %d decodes into premultiplied BGRA (the raster itself is %.1f MB):\n", W,
                H, runs, W * H * 4 / 1048576.0);
    std::printf("  %-28s %10s %12s %12s\n", "", "ms", "peak +MB", "file KB");
    for (const char* name : {"shot.heic", "shot.png", "shot.jpg"}) {
        const double peak = peakMB([&] { ImageFile::readRaster(dir / name); });
        const int threadsBefore = threads();
        const double ms = decodeMs(dir / name, runs);
        std::printf("  %-28s %10.1f %12.1f %12.0f   threads %d -> %d\n", name, ms, peak,
                    double(fs::file_size(dir / name)) / 1024, threadsBefore, threads());
    }
    std::printf("  %-28s %10.1f\n", "shot.jpg through libvips", decodeThroughLibrary(dir / "shot.jpg", runs));

    std::printf("200-byte files declaring 8000 x 6250 pixels, median of 101 refusals:\n");
    for (const char* name : {"bomb.png", "bomb.gif", "bomb.jpg"}) {
        std::vector<double> times;
        std::string failure;
        for (int i = 0; i < 101; ++i) {
            const auto t = Clock::now();
            ImageFile::Read read = ImageFile::read(dir / name);
            times.push_back(since(t) * 1e3);
            failure = read.raster ? "DECODED" : read.failure;
        }
        const double peak = peakMB([&] { ImageFile::read(dir / name); });
        std::printf("  %-10s %8.3f ms  peak +%.1f MB  (%s)\n", name, median(times), peak, failure.c_str());
    }
    fs::remove_all(dir);
    return 0;
}
