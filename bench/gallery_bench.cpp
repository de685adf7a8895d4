// Gallery demonstrations at their 360 × 640 preview size: building a card's
// preview source and drawing one frame (build and paint, as the preview
// compositor does; 3D phones lit on the GL thread). Prints each card's
// median and slowest frame.
#include <algorithm>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "bench/BenchSupport.hpp"
#include "core/theme/BackgroundCatalog.hpp"
#include "editor/domain/gallery/PresetGalleryCatalog.hpp"
#include "editor/domain/gallery/PresetGalleryModel.hpp"
#include "render/assets/BundledImages.hpp"
#include "render/image/ImageContext.hpp"
#include "render/image/Raster.hpp"
#include "render/preview/CompositionPreviewCompositor.hpp"
#include "render/preview/CompositionFrameSource.hpp"

using namespace klipo;

// As the preview box draws it: 3D phones on their render owner.
static Image frameAt(const CompositionFrameSource& source, double t) {
    // Sources that need no special thread are drawn right here, on the calling thread.
    if (!source.needsMainActorRender()) return source.frame(t);
    std::promise<Image> drawn;
    auto frame = drawn.get_future();
    // The callback refers to the promise on this stack frame, which stays valid because get()
    // below blocks until the image has been set.
    source.frameAsync(t, [&drawn](Image image) { drawn.set_value(std::move(image)); });
    return frame.get();
}

int main() {
    // One catalog image serves all cards: the spec gets its file name and the source gets the
    // folder it lies in.
    auto artwork = BundledBackgrounds::url(BackgroundCatalog::all()[1]);
    if (!artwork) {
        std::fprintf(stderr, "no built-in backgrounds: build klipo_builtin_images first\n");
        return 1;
    }
    const ImageContext context(2);
    for (const char* id : {"motion.rise-yaw360", "motion.rise-up", "formation.fanDeck"}) {
        const PresetGalleryItem* item = nullptr;
        for (const auto& candidate : PresetGalleryCatalog::all())
            if (candidate.id == id) item = &candidate;
        const CompositionSpec spec = item->previewSpec(artwork->filename().string(), PresetGalleryModel::previewOutput);

        // Each card collects 5 builds and 5 × 30 = 150 frames.
        std::vector<double> builds, frames, cpu;
        for (int run = 0; run < 5; ++run) {
            auto started = bench::Clock::now();
            // Built anew in every run, so each of the five adds a build time and begins with a
            // source that has not drawn yet.
            auto source = std::make_shared<CompositionFrameSource>(spec, artwork->parent_path(), nullptr);
            builds.push_back(bench::since(started) * 1000);
            // Allocated outside the timed part and reused for all 30 frames of the run.
            Raster buffer(360, 640);
            for (int i = 0; i < 30; ++i) {
                // Spreads 30 moments evenly from 0 and stops one step short of the end: a source
                // of 3 s is drawn at 0, 0.1 and so on up to 2.9 s.
                const double t = source->totalSec() * i / 30;
                started = bench::Clock::now();
                const double cpu0 = bench::processCpuMs();
                // Covers making the image as well as painting it into the buffer, including the
                // wait for an image drawn asynchronously.
                CompositionPreviewCompositor::paint(frameAt(*source, t), buffer, context);
                frames.push_back(bench::since(started) * 1000);
                // Counts the processor time of the whole process, so with several threads at work
                // it can exceed the wall time of the same frame.
                cpu.push_back(bench::processCpuMs() - cpu0);
            }
        }
        std::printf(
            "gallery %s (%s): source build ms %.2f, frame 360x640 ms median %.2f max %.2f, cpu ms per frame (all "
            "threads) %.2f (%zu frames)\n",
            id, std::string(rawValue(item->dimension)).c_str(), bench::median(builds), bench::median(frames),
            *std::max_element(frames.begin(), frames.end()), bench::median(cpu), frames.size());
    }
    return 0;
}
