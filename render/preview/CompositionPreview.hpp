#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "core/composition/CompositionAudio.hpp"
#include "core/composition/CompositionSpec.hpp"
#include "core/support/Files.hpp"
#include "render/preview/CompositionFrameSource.hpp"
#include "render/preview/FrameSourceBox.hpp"
#include "render/preview/PreviewComposition.hpp"
#include "render/preview/VideoComposition.hpp"

namespace klipo {

// The live preview of a composition: the player plays a composition whose
// one video track repeats a black carrier clip for the composition's length,
// through a video composition whose compositor draws every frame from the
// current frame source. An edit that keeps the structure only needs a new
// frame source, not a new player item.
struct CompositionPreview {
    // One per player item. Copies share the composition, the video
    // composition and the box.
    struct Built {
        std::shared_ptr<PreviewComposition> composition;
        std::shared_ptr<VideoComposition> videoComposition;
        std::optional<AudioMix> audioMix;
        double totalSec = 0;
        std::shared_ptr<FrameSourceBox> box;
        // A shared lock on the carrier clip while the item lives, so that no
        // clean-up of old carriers removes the one it plays.
        std::shared_ptr<const FileDescriptor> carrierInUse;

        // Every frame whose build starts afterwards draws from `source`.
        void setFrameSource(std::shared_ptr<const CompositionFrameSource> source) const;
        // Called on the render owner after every main-actor delivery.
        void setOnFrameDelivered(std::function<void()> callback) const;
        // On the render owner: a frame of the current source for the
        // caller's own use; nothing is painted. Once `stop` is requested a
        // frame not begun yet is dropped and `done` goes uncalled.
        void renderLiveFrame(double t, std::function<void(Image)> done, std::stop_token stop = {}) const;
        // Merges waiting requests while on, and sets the scrub quality of
        // the 3D layers of the source installed now (later sources keep
        // theirs).
        void setScrubQuality(bool on) const;
    };

    // The carrier to use for `seconds`: at least `seconds` − 0.5 s long (or
    // as long as a carrier may be). Carriers lie beside `url`, one file per
    // length named by carrierFile, and are shared by every process: the
    // shortest one long enough is taken; without one, a 160 × 90, 30 fps clip
    // of max(seconds + 5, 95) s (whole seconds, rounded up) is written to a
    // held hidden file and renamed into place, while other processes wanting
    // the same length wait for it. A carrier taken counts as just used; once
    // one is written, only the `keptCarriers` used last stay, and of the
    // others those a preview plays (Built::carrierInUse). `writing` is called
    // once before a wait or a write. A wait for a claim that no live process
    // holds by its lock (one its record keeps, or one nothing can tell of)
    // may never end by itself: `kept` is called then with a sentence naming
    // the files to remove should no other process write the clip, and again
    // whenever they change, while the wait goes on. Throws Failure ("The
    // carrier clip was stopped." once `stop` is requested) or
    // std::filesystem::filesystem_error.
    static std::filesystem::path ensureCarrier(double seconds, const std::filesystem::path& url,
                                               std::stop_token stop = {},
                                               const std::function<void()>& writing = {},
                                               const std::function<void(const std::string&)>& kept = {});
    static constexpr int keptCarriers = 3;
    // "<stem>-<length>s<extension>" beside `url`: "preview-carrier-95s.mov".
    static std::filesystem::path carrierFile(const std::filesystem::path& url, std::int64_t lengthSec);
    // Its two rules. A document decides `seconds`: beyond the longest clip
    // the writer makes, a carrier of that length is enough (the preview
    // tiles it), so it is not rewritten on every refresh.
    static bool carrierIsLongEnough(double carrierSec, double seconds);
    static double carrierLength(double seconds);

    // The preview of `spec`: its frame source is resolved here, on the
    // caller's thread. Throws Failure: the frame source's, then the checks
    // below.
    static Built make(const CompositionSpec& spec, const std::optional<std::filesystem::path>& assetRoot,
                      const std::filesystem::path& carrier, std::shared_ptr<Composition3DRendererPool> rendererPool,
                      std::shared_ptr<const Device3DLayerFactory> device3D = nullptr,
                      FrameSourceBox::Threads threads = {});
    // The preview over an already built frame source, with the composition's
    // sound. Throws Failure.
    static Built make(std::shared_ptr<const CompositionFrameSource> source, const std::optional<CompositionAudio>& audio,
                      const std::optional<std::filesystem::path>& assetRoot, const std::filesystem::path& carrier,
                      FrameSourceBox::Threads threads = {});

    // The preview asks for at most 30 frames a second whatever the export
    // rate, and for one when the rate is 0 or negative.
    static MediaTime frameDuration(int fps);
};

}  // namespace klipo
