#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stop_token>
#include <future>
#include <memory>
#include <thread>

#include "core/support/Failure.hpp"
#include "core/tests/support/LogLinesTesting.hpp"
#include "core/theme/BackgroundFill.hpp"
#include "render/composition/CompositionLayerRenderers.hpp"
#include "render/composition/ResolvedComposition.hpp"
#include "render/image/ImageContext.hpp"
#include "render/tests/composition/CompositionTesting.hpp"
#include "render/tests/image/RasterTesting.hpp"
#include "render/tests/support/PictureFixtures.hpp"
#include "render/tests/support/TemporaryFolder.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;
using testing::canvasPixel;
using testing::layerOf;

constexpr int W = 160, H = 90;
const uint32_t kBlue = packPixel(255, 40, 120, 200);
const uint32_t kBlack = packPixel(255, 0, 0, 0);

Raster frameOf(const CompositionSpec& spec, const fs::path& root) {
    static const ImageContext context(2);
    CompositionRenderer::Config config = testing::configOf(spec);
    config.assetRoot = root;
    ResolvedComposition resolved(config);
    return context.render(resolved.frame(0.5), PixelRegion{0, 0, W, H});
}

// The three ways a document shows a picture, each over a black canvas with
// the picture covering the canvas centre.
enum class Use { imageLayer, fill, stillScreen };

CompositionSpec specShowing(Use use, const std::string& file) {
    CompositionSpec spec = testing::specOf(W, H, 30, {1});
    spec.background = BackgroundFill::solid(RGBAColor(0, 0, 0, 1));
    CompositionScene& scene = spec.scenes[0];
    switch (use) {
        case Use::imageLayer: {
            ImageContent image;
            image.path = file;
            image.heightFraction = 0.5;
            scene.layers.push_back(layerOf(LayerContent{image}, {W / 2.0, H / 2.0}));
            break;
        }
        case Use::fill: scene.background = BackgroundFill::image(BackgroundImage{file, std::nullopt}); break;
        case Use::stillScreen: {
            DeviceContent device;
            device.screen = ScreenSource::still(file);
            device.basePaddingPx = 5;
            scene.layers.push_back(layerOf(LayerContent{device}));
            break;
        }
    }
    return spec;
}

const char* nameOf(Use use) {
    return use == Use::imageLayer ? "image layer" : use == Use::fill ? "image fill" : "still screen";
}

TEST(CompositionPictures, EveryPickableFormatDrawsInEachPictureUse) {
    testing::TemporaryFolder dir("klipo-composition-pictures");
    for (const testing::PictureFormatInfo& f : testing::pictureFormats()) {
        const std::string file = "blue." + f.extension;
        testing::writeSolidPicture(dir.path() / file, f.format, 16, 16, {40, 120, 200, 255});
        for (Use use : {Use::imageLayer, Use::fill, Use::stillScreen}) {
            const Raster r = frameOf(specShowing(use, file), dir);
            // Lossy formats and resampling keep a flat colour within two levels.
            EXPECT_TRUE(testing::pixelsNear(canvasPixel(r, W / 2, H / 2), kBlue, 2)) << f.name << " " << nameOf(use);
        }
    }
}

// A picture saved again shows in each use on the first frame drawn after
// the composition looks at its pictures again, as a seek or a pause has it
// do: what an export started then would draw.
TEST(CompositionPictures, APictureSavedAgainShowsInEachUseOnceThePicturesAreLookedAtAgain) {
    static const ImageContext context(2);
    testing::TemporaryFolder dir("klipo-composition-pictures");
    const uint32_t kRed = packPixel(255, 220, 30, 30);
    for (Use use : {Use::imageLayer, Use::fill, Use::stillScreen}) {
        testing::writeSolidPicture(dir.path() / "photo.png", testing::PictureFormat::png, 16, 16, {40, 120, 200, 255});
        CompositionRenderer::Config config = testing::configOf(specShowing(use, "photo.png"));
        config.assetRoot = dir.path();
        ResolvedComposition resolved(config);
        const Raster before = context.render(resolved.frame(0.5), PixelRegion{0, 0, W, H});
        EXPECT_EQ(canvasPixel(before, W / 2, H / 2), kBlue) << nameOf(use);

        testing::writeSolidPicture(dir.path() / "photo.png", testing::PictureFormat::png, 16, 16, {220, 30, 30, 255});
        resolved.lookAgainAtPictures();
        const Raster after = context.render(resolved.frame(0.5), PixelRegion{0, 0, W, H});
        EXPECT_EQ(canvasPixel(after, W / 2, H / 2), kRed) << nameOf(use);
    }
}

TEST(CompositionPictures, DamagedPictureIsReportedOnceAndTheFallbacksDraw) {
    testing::TemporaryFolder dir("klipo-composition-pictures");
    for (const testing::PictureFormatInfo& f : testing::pictureFormats()) {
        const fs::path good = dir.path() / ("good." + f.extension), bad = dir.path() / ("bad." + f.extension);
        testing::writeSolidPicture(good, f.format, 64, 64, {40, 120, 200, 255});
        testing::writeDamagedCopy(good, bad);
        testing::captureStandardError();
        for (Use use : {Use::imageLayer, Use::stillScreen}) {
            // Nothing drawn: the black canvas shows, the phone's frame too is gone.
            const Raster r = frameOf(specShowing(use, bad.filename()), dir);
            EXPECT_EQ(canvasPixel(r, W / 2, H / 2), kBlack) << f.name << " " << nameOf(use);
        }
        // The catalog's background stands in for the fill.
        const Raster fallback = frameOf(specShowing(Use::fill, bad.filename()), dir);
        EXPECT_NE(canvasPixel(fallback, W / 2, H / 2), kBlack) << f.name;
        const std::string said = testing::capturedStandardError();
        const std::string start = "[Klipo] Could not read the picture " + bad.string() + ": ";
        EXPECT_EQ(said.rfind(start, 0), 0u) << f.name << ": " << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << f.name << ": " << said;
    }
}

// A damaged PDF on which the page library loops for ever, shown as the
// background, an image layer and a phone's screen: the composition opens and
// draws once the reader's time limit has passed, and the reason is said once.
TEST(CompositionPictures, APictureWhoseReadingNeverEndsIsUnreadableInEveryUse) {
    testing::TemporaryFolder dir("klipo-composition-pictures");
    const fs::path stuck = dir.path() / "stuck.pdf";
    testing::writeStuckPdf(stuck);
    CompositionSpec spec = specShowing(Use::imageLayer, "stuck.pdf");
    spec.scenes[0].background = BackgroundFill::image(BackgroundImage{"stuck.pdf", std::nullopt});
    DeviceContent device;
    device.screen = ScreenSource::still("stuck.pdf");
    device.basePaddingPx = 5;
    spec.scenes[0].layers.push_back(layerOf(LayerContent{device}));

    // The processor time of the reader programs this process has ended.
    auto readersTime = [] {
        std::ifstream in("/proc/self/stat");
        std::string stat;
        std::getline(in, stat);
        // "pid (comm) state ...": the ended children's user and system time
        // are the 16th and 17th fields.
        std::istringstream rest(stat.substr(stat.rfind(") ") + 2));
        std::string field;
        long long ticks = 0;
        for (int k = 3; k <= 17 && rest >> field; ++k)
            if (k >= 16) ticks += std::stoll(field);
        return std::chrono::duration<double>(double(ticks) / double(::sysconf(_SC_CLK_TCK)));
    };
    // A read that runs over its 5 s ends itself at the whole second past it.
    // Run over twice, the file is not read again: two reads' worth in all,
    // however busy the machine and however many uses ask for it at once.
    const std::chrono::duration<double> most = 2 * std::chrono::seconds(6) + std::chrono::seconds(1);
    const auto before = readersTime();

    testing::captureStandardError();
    // Drawn on a thread of its own: a draw that never ends fails the test
    // instead of hanging it. It waits on processor time, not the clock; the
    // clock only stops one that waits without using any.
    auto drawn = std::make_shared<std::promise<Raster>>();
    std::future<Raster> frame = drawn->get_future();
    std::thread([drawn, spec, root = dir.path()] { drawn->set_value(frameOf(spec, root)); }).detach();
    const auto backstop = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    bool ended = false;
    while (!ended && readersTime() - before <= most && std::chrono::steady_clock::now() < backstop)
        ended = frame.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready;
    const std::string said = testing::capturedStandardError();
    EXPECT_LE(readersTime() - before, most) << "the file was read more than twice";
    ASSERT_TRUE(ended) << "the composition never opened";
    EXPECT_EQ(said, "[Klipo] Could not read the picture " + stuck.string() +
                        ": reading it took longer than 5 seconds\n");
}

// The picture reader programs this process has started and not yet reaped.
int readerChildren() {
    int found = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        // "pid (comm) state ppid ...": the name may hold spaces, never ") ".
        const auto close = stat.rfind(") ");
        if (close == std::string::npos || stat.find("(klipo-read-pic") == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        long ppid = 0;
        rest >> state >> ppid;
        if (ppid == long(::getpid())) ++found;
    }
    return found;
}

// A resolution asked to stop while it reads pictures that each take their
// reader's whole budget ends at once: its reads end their readers, and no
// layer after is made.
TEST(CompositionPictures, AStopEndsTheResolutionAndTheReadsItWaitsFor) {
    testing::TemporaryFolder dir("klipo-composition-pictures");
    CompositionSpec spec = testing::specOf(W, H, 30, {1});
    for (int i = 0; i < 6; ++i) {
        const std::string name = "stuck-" + std::to_string(i) + ".pdf";
        testing::writeStuckPdf(dir.path() / name);
        ImageContent image;
        image.path = name;
        image.heightFraction = 0.5;
        spec.scenes[0].layers.push_back(layerOf(LayerContent{image}, {W / 2.0, H / 2.0}));
    }
    CompositionRenderer::Config config = testing::configOf(spec);
    config.assetRoot = dir.path();
    std::stop_source stop;
    auto resolving = std::async(std::launch::async, [&] { ResolvedComposition resolved(config, stop.get_token()); });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (readerChildren() == 0 && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    ASSERT_GT(readerChildren(), 0) << "no picture was being read";
    stop.request_stop();
    // Each read would take seconds of processor time.
    ASSERT_EQ(resolving.wait_for(std::chrono::seconds(3)), std::future_status::ready) << "the stop was not heard";
    try {
        resolving.get();
        FAIL() << "resolved all the same";
    } catch (const Failure& f) {
        EXPECT_STREQ(f.what(), "The render was cancelled.");
    }
    EXPECT_EQ(readerChildren(), 0) << "a reader outlived its read";
}

// A photo far larger than the output is kept no larger than its layer ever
// shows it, counting the most its tracks scale it, and the frames drawn
// from it are the frames the whole photo gives.
TEST(CompositionPictures, APhotoFarLargerThanTheOutputIsKeptSmallerAndDrawsTheSame) {
    testing::TemporaryFolder dir("klipo-composition-pictures");
    const int w = 1601, h = 1203;
    std::vector<std::uint8_t> rgba;
    rgba.reserve(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            rgba.insert(rgba.end(), {std::uint8_t(x * 37 + y), std::uint8_t((x / 3) ^ (y * 5)), std::uint8_t(y * 11), 255});
    testing::writePicture(dir.path() / "photo.png", testing::PictureFormat::png, w, h, rgba);

    ImageContent photo;
    photo.path = "photo.png";
    photo.heightFraction = 0.5;  // 45 pixels high at rest
    CompositionLayer layer = layerOf(LayerContent{photo}, {W / 2.0, H / 2.0});
    CompositionKeyframe grown;
    grown.t = 1;
    grown.value = 2;  // 90 pixels high at its largest
    layer.tracks.push_back(PropertyTrack{AnimProperty::scale, {CompositionKeyframe{}, grown}});
    layer.tracks[0].keyframes[0].value = 1;

    std::vector<int> keptHeights;
    auto kept = CompositionMedia::make([&](const std::vector<ImageFile::Request>& requests, std::stop_token stop) {
        std::vector<ImageFile::Read> reads = ImageFile::readAll(requests, stop);
        for (const ImageFile::Read& read : reads) keptHeights.push_back(read.raster ? read.raster->height : 0);
        return reads;
    }, {}, std::make_shared<PictureKeeper>(PictureKeeper::kMostBytes));
    auto whole = CompositionMedia::make([](std::vector<ImageFile::Request> requests, std::stop_token stop) {
        for (ImageFile::Request& r : requests) r.most.reset();
        return CompositionMedia::readPictures(requests, stop);
    }, {}, std::make_shared<PictureKeeper>(PictureKeeper::kMostBytes));
    const ImageRect bounds = ImageRect::xywh(0, 0, W, H);
    auto resolved = [&](const std::shared_ptr<CompositionMedia>& media) {
        auto renderer = std::make_unique<ImageCompositionLayer>(photo, layer, dir.path(), bounds,
                                                                LayerMedia{media, {0, 0, 2}});
        return ResolvedCompositionLayer{layer, std::move(renderer), {0, 2}, {W / 2.0, H / 2.0}};
    };
    const ResolvedCompositionLayer fromKept = resolved(kept), fromWhole = resolved(whole);
    const ImageContext context(2);
    for (double t : {0.0, 0.5, 1.0, 2.0}) {
        auto frame = [&](const ResolvedCompositionLayer& l) {
            return context.render(*l.finish(*l.renderer->contentImage(t), t, H, bounds), PixelRegion{0, 0, W, H});
        };
        const Raster a = frame(fromKept), b = frame(fromWhole);
        // The halvings are the renderer's own: the same pixels, but for a
        // step of rounding.
        EXPECT_EQ(testing::pixelsApart(a, b, 2), 0) << t;
    }
    // 1203 rows shown at most 90 high: four halvings, as the renderer's own
    // shrink would make; read once.
    EXPECT_EQ(keptHeights, std::vector<int>{76});
}

}  // namespace
}  // namespace klipo
