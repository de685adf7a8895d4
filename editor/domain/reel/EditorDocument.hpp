#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/effects/EffectsSpec.hpp"
#include "core/timeline/ReelTimeline.hpp"
#include "core/timeline/Timeline.hpp"
#include "core/typography/FontCatalog.hpp"
#include "editor/domain/reel/ReelProjectService.hpp"
#include "render/export/VideoProbe.hpp"

namespace klipo {

// What the document needs of the preview: a rebuild soon (after every edit)
// or at once.
class PreviewControlling {
public:
    virtual ~PreviewControlling() = default;
    virtual void scheduleRebuild() = 0;
    virtual void rebuildImmediately() = 0;
};

// A two-way view of one value inside the effects document; a write goes
// through the document's update path. Harmless once the document is gone.
template <class T>
struct DocumentBinding {
    std::function<T()> get;
    std::function<void(const T&)> set;
};

// The open reel project's one observable state: what loading found, the
// effects document being edited and the trim window of the recording. Lives
// on the model's thread. Setters notify only on a change, except `probe`,
// `update`, binding writes and `load`'s frame rate step, which always do.
class EditorDocument : public QObject {
    Q_OBJECT

public:
    // Reaches one value inside the effects document, for `binding`.
    template <class T>
    using Path = std::function<T&(EffectsSpec&)>;

    EditorDocument();

    // The document before any load: 1 × 1 at 30 fps, vertical, schema 4.
    static EffectsSpec placeholderSpec();

    bool isLoaded() const { return isLoaded_; }
    void setIsLoaded(bool loaded);
    const std::optional<std::filesystem::path>& projectBundleURL() const { return projectBundleURL_; }
    void setProjectBundleURL(std::optional<std::filesystem::path> url);
    const std::optional<std::filesystem::path>& rawVideoURL() const { return rawVideoURL_; }
    void setRawVideoURL(std::optional<std::filesystem::path> url);
    const std::optional<VideoProbe>& probe() const { return probe_; }
    void setProbe(std::optional<VideoProbe> probe);
    double rawDuration() const { return rawDuration_; }
    void setRawDuration(double seconds);
    const std::optional<Timeline>& timeline() const { return timeline_; }
    void setTimeline(std::optional<Timeline> timeline);
    const EffectsSpec& spec() const { return spec_; }
    // A plain store: no preview rebuild.
    void setSpec(EffectsSpec spec);
    const std::vector<FontOption>& projectFonts() const { return projectFonts_; }
    void setProjectFonts(std::vector<FontOption> fonts);
    double trimStart() const { return trimStart_; }
    void setTrimStart(double seconds);
    double trimEnd() const { return trimEnd_; }
    void setTrimEnd(double seconds);

    // Held weakly: a preview that is gone is not told.
    void setPreview(std::weak_ptr<PreviewControlling> preview) { preview_ = std::move(preview); }

    // Changes on every load and whenever the document is marked not loaded,
    // so work started for one project can tell it no longer holds.
    std::uint64_t loadToken() const { return loadToken_; }

    // Takes over a loaded project with the output frame rate `fps`; the
    // trim spans from the footage start to the recording's end.
    void load(const LoadedReelProject& loaded, std::int64_t fps);
    // The one way to edit the effects document: in place, then a rebuild.
    void update(const std::function<void(EffectsSpec&)>& mutate);
    template <class T>
    DocumentBinding<T> binding(Path<T> path) {
        QPointer<EditorDocument> self(this);
        return {[self, path] { return self ? path(self->spec_) : T{}; },
                [self, path](const T& value) {
                    if (self) self->update([&](EffectsSpec& spec) { path(spec) = value; });
                }};
    }
    // Moves either end (or both), keeping 0.1 s between them within the
    // recording, then asks for a rebuild even when nothing changed.
    void setTrim(std::optional<double> start, std::optional<double> end);

    // max(trimEnd − trimStart, 0.1).
    double preCutDuration() const;
    std::vector<TimeRangeSec> keptRangesPreCut() const;
    std::vector<ReelTimeline::ReelSegment> reelSegments() const;

signals:
    void isLoadedChanged();
    void projectBundleURLChanged();
    void rawVideoURLChanged();
    void probeChanged();
    void rawDurationChanged();
    void timelineChanged();
    void specAboutToChange();
    void specChanged();
    void projectFontsChanged();
    void trimStartChanged();
    void trimEndChanged();

private:
    void scheduleRebuild();

    bool isLoaded_ = false;
    std::optional<std::filesystem::path> projectBundleURL_;
    std::optional<std::filesystem::path> rawVideoURL_;
    std::optional<VideoProbe> probe_;
    double rawDuration_ = 0;
    std::optional<Timeline> timeline_;
    EffectsSpec spec_;
    std::vector<FontOption> projectFonts_;
    double trimStart_ = 0;
    double trimEnd_ = 0;
    std::weak_ptr<PreviewControlling> preview_;
    std::uint64_t loadToken_ = 0;
};

}  // namespace klipo
