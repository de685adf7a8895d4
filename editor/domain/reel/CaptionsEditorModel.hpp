#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "editor/domain/reel/ReelEditingContext.hpp"

namespace klipo {

// Edits the captions and carries out a caption's drag on the canvas with
// the preview. Every edit is one document update, also when the caption is
// missing, except `setCaptionEmphasis` and `seekToCaption`, which then do
// nothing at all. A drag ends in an immediate rebuild.
class CaptionsEditorModel : public QObject {
    Q_OBJECT

public:
    explicit CaptionsEditorModel(ReelEditingContext context);

    std::optional<std::int64_t> visibleCaptionIndex() const;
    CaptionStyle effectiveCaptionStyle(std::int64_t i) const;
    std::vector<FontOption> captionFontOptions() const;

    // At the playhead, for up to 2 s; not selected.
    void addCaptionAtPlayhead();
    void updateCaption(std::int64_t i, const std::function<void(Caption&)>& change);
    void setCaptionText(const std::string& text, std::int64_t i);
    void setCaptionPosition(std::int64_t i, std::optional<NormalizedPoint> position);
    void setCaptionTiming(std::int64_t i, std::optional<double> start, std::optional<double> dwell);
    void moveCaption(std::int64_t i, double toStartPreCut);
    void setCaptionEnd(std::int64_t i, double toPreCut);
    void deleteCaption(std::int64_t i);
    void deleteCaptions(const std::set<std::int64_t>& indexes);
    void deleteAllCaptions();
    void updateCaptionStyle(const std::function<void(CaptionStyle&)>& change);
    void setCaptionFont(const FontOption& font);
    void updateCaptionOverride(std::int64_t i, const std::function<void(CaptionStyleOverride&)>& change);
    void setCaptionOverrideFont(std::int64_t i, const std::optional<FontOption>& font);
    void setCaptionKinetic(const std::optional<std::string>& presetID, std::int64_t i);
    void setCaptionEmphasis(std::int64_t i, const std::map<std::int64_t, EmphasisToken>& wordTokens);
    void updateCaptionEmphasisStyle(std::int64_t i, const std::function<void(EmphasisStyle&)>& change);
    // Where the caption has faded in, within the reel.
    void seekToCaption(std::int64_t i);

    // The preview leaves the dragged caption out until the drag ends.
    void beginCaptionDrag(std::int64_t i);
    void endCaptionDrag(std::int64_t i, std::optional<NormalizedPoint> position);
    void cancelCaptionDrag();

private:
    void update(const std::function<void(EffectsSpec&)>& change) { context_.document->update(change); }

    ReelEditingContext context_;
};

}  // namespace klipo
