#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "render/image/Image.hpp"
#include "render/media/MediaTime.hpp"

namespace klipo {

struct CompositionSpec;
struct DevicePlacementSpec;
struct DeviceScene3D;

// What the editor model needs of the live preview: a preview built once per
// timeline structure, whose frames come from a frame source that edits swap.

// A composition prepared for drawing preview frames. Opaque to the model.
class EditorFrameSource {
public:
    virtual ~EditorFrameSource() = default;
};

// One built preview: the player item's content.
class EditorPreview {
public:
    virtual ~EditorPreview() = default;
    virtual double totalSec() const = 0;
    // Frames whose drawing starts afterwards come from `source`. Any thread.
    virtual void setFrameSource(std::shared_ptr<EditorFrameSource> source) = 0;
    // Lowers the render quality of 3D layers while scrubbing. Any thread.
    virtual void setScrubQuality(bool on) = 0;
    // The frame at `seconds` drawn directly from the current source, at the
    // preview's size. Blocks; call it off the model's thread. Once `stop` is
    // requested it returns an empty image at once, and the frame is not
    // drawn unless its drawing has begun.
    virtual Image renderLiveFrame(double seconds, std::stop_token stop) = 0;
};

// Builds previews and frame sources. Every call blocks; the model calls them
// on its background work.
class EditorPreviewFactory {
public:
    virtual ~EditorPreviewFactory() = default;
    // A carrier clip of at least `seconds` − 0.5 s among those beside `at`,
    // found or written; `writing` is called first when that takes a while (a
    // clip is written, or another process writes it), and `kept`, with a
    // sentence naming the files to remove, while the wait is for a claim on
    // the clip that no process holds by its lock (CompositionPreview::
    // ensureCarrier). Stops with a Failure once `stop` is requested.
    virtual std::filesystem::path ensureCarrier(double seconds, const std::filesystem::path& at,
                                                std::stop_token stop, const std::function<void()>& writing,
                                                const std::function<void(const std::string&)>& kept) = 0;
    // `current`, the preview the new one replaces or the source is for
    // (none: from scratch): what its current source prepared for layers
    // that did not change is shared, not prepared again. Once `stop` is
    // requested the build ends soon, its picture reads at once, with a
    // Failure.
    virtual std::shared_ptr<EditorPreview> make(const CompositionSpec& spec,
                                                const std::optional<std::filesystem::path>& assetRoot,
                                                const std::filesystem::path& carrier, const EditorPreview* current,
                                                std::stop_token stop) = 0;
    virtual std::shared_ptr<EditorFrameSource> makeFrameSource(const CompositionSpec& spec,
                                                               const std::optional<std::filesystem::path>& assetRoot,
                                                               const EditorPreview* current, std::stop_token stop) = 0;
    // Drops every live 3D renderer of the model's pool.
    virtual void removeAllRenderers() = 0;
    // Live device edits on the model's pool. Model's thread; the pool hands
    // the work to its renderers' own thread.
    virtual void setLiveMode(bool on) = 0;
    // The pooled renderer of `key` (Composition3DRendererPool::key), when
    // there is one, takes these values in place.
    virtual void liveApply(const std::string& key, const DeviceScene3D& scene3D,
                           const std::optional<DevicePlacementSpec>& placement) = 0;
};

// The preview player. Called on the model's thread; its observers are
// called there too, except seek completions, which may come on any thread.
class EditorPlayer {
public:
    virtual ~EditorPlayer() = default;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual double rate() const = 0;
    virtual double currentTime() const = 0;  // seconds
    virtual bool hasItem() const = 0;
    // None empties the player.
    virtual void replaceCurrentItem(std::shared_ptr<EditorPreview> preview) = 0;
    // Frame-exact; `completion` runs once, finished or interrupted.
    virtual void seek(MediaTime time, std::function<void()> completion) = 0;
    // While paused, draws the current frame again from the current source.
    virtual void redrawCurrentFrame() = 0;
    // Every `interval` of playback and on time jumps; empty to remove.
    virtual void setPeriodicTimeObserver(MediaTime interval, std::function<void(double seconds)> observer) = 0;
    // When the current item plays to its end; empty to remove.
    virtual void setEndOfItemObserver(std::function<void()> observer) = 0;
};

}  // namespace klipo
