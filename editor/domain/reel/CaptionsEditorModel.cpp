/*
 * Turns caption commands into edits of the effects document and steers the preview while a caption
 * is dragged. The edit rules live in CaptionEdits; the methods here gather the playhead, trim and
 * duration values those rules need and pass a change function through update, which notifies and
 * schedules a preview rebuild. A drag hides the caption from the preview at its start, leaves the
 * document alone while it lasts, and writes the position once at its end.
 */
#include "editor/domain/reel/CaptionsEditorModel.hpp"

#include <algorithm>

#include "core/reelediting/CaptionEdits.hpp"

namespace klipo {

using Edits = CaptionEdits;

CaptionsEditorModel::CaptionsEditorModel(ReelEditingContext context) : context_(std::move(context)) {}

std::optional<std::int64_t> CaptionsEditorModel::visibleCaptionIndex() const {
    return Edits::visibleCaptionIndex(context_.document->spec(), context_.playheadPreCut());
}

CaptionStyle CaptionsEditorModel::effectiveCaptionStyle(std::int64_t i) const {
    return Edits::effectiveStyle(context_.document->spec(), i);
}

std::vector<FontOption> CaptionsEditorModel::captionFontOptions() const {
    return Edits::fontOptions(context_.document->spec().brand, context_.document->projectFonts());
}

void CaptionsEditorModel::addCaptionAtPlayhead() {
    auto caption = Edits::newCaption(context_.playheadPreCut(), context_.preCutDuration());
    update([&](EffectsSpec& spec) { Edits::addCaption(spec, std::move(caption)); });
}

// The change function is called during this call, not stored, so the setters below can capture
// their arguments by reference.
void CaptionsEditorModel::updateCaption(std::int64_t i, const std::function<void(Caption&)>& change) {
    update([&](EffectsSpec& spec) { Edits::updateCaption(spec, i, change); });
}

void CaptionsEditorModel::setCaptionText(const std::string& text, std::int64_t i) {
    updateCaption(i, [&](Caption& caption) { Edits::setText(caption, text); });
}

void CaptionsEditorModel::setCaptionPosition(std::int64_t i, std::optional<NormalizedPoint> position) {
    updateCaption(i, [&](Caption& caption) { caption.position = position; });
}

void CaptionsEditorModel::setCaptionTiming(std::int64_t i, std::optional<double> start, std::optional<double> dwell) {
    // The trim window's plain length, which can be zero or less, unlike the document's pre-cut
    // duration with its floor of 0.1 s. The timing rule receives both.
    double span = context_.document->trimEnd() - context_.document->trimStart();
    double L = context_.preCutDuration();
    updateCaption(i, [&](Caption& caption) { Edits::setTiming(caption, start, dwell, span, L); });
}

void CaptionsEditorModel::moveCaption(std::int64_t i, double toStartPreCut) {
    double L = context_.preCutDuration();
    updateCaption(i, [&](Caption& caption) { Edits::move(caption, toStartPreCut, L); });
}

void CaptionsEditorModel::setCaptionEnd(std::int64_t i, double toPreCut) {
    double L = context_.preCutDuration();
    updateCaption(i, [&](Caption& caption) { Edits::setEnd(caption, toPreCut, L); });
}

void CaptionsEditorModel::deleteCaption(std::int64_t i) {
    update([&](EffectsSpec& spec) { Edits::deleteCaption(spec, i); });
}

void CaptionsEditorModel::deleteCaptions(const std::set<std::int64_t>& indexes) {
    update([&](EffectsSpec& spec) { Edits::deleteCaptions(spec, indexes); });
}

void CaptionsEditorModel::deleteAllCaptions() {
    update([](EffectsSpec& spec) { Edits::deleteAllCaptions(spec); });
}

void CaptionsEditorModel::updateCaptionStyle(const std::function<void(CaptionStyle&)>& change) {
    update([&](EffectsSpec& spec) { Edits::updateStyle(spec, change); });
}

void CaptionsEditorModel::setCaptionFont(const FontOption& font) {
    // Goes through the style shared by the captions; setCaptionOverrideFont changes the font of
    // one caption only.
    updateCaptionStyle([&](CaptionStyle& style) { style.applyFont(font); });
}

void CaptionsEditorModel::updateCaptionOverride(std::int64_t i,
                                                const std::function<void(CaptionStyleOverride&)>& change) {
    update([&](EffectsSpec& spec) { Edits::updateOverride(spec, i, change); });
}

void CaptionsEditorModel::setCaptionOverrideFont(std::int64_t i, const std::optional<FontOption>& font) {
    updateCaptionOverride(i, [&](CaptionStyleOverride& override) { Edits::applyOverrideFont(override, font); });
}

void CaptionsEditorModel::setCaptionKinetic(const std::optional<std::string>& presetID, std::int64_t i) {
    update([&](EffectsSpec& spec) { Edits::setKinetic(spec, i, presetID); });
}

void CaptionsEditorModel::setCaptionEmphasis(std::int64_t i,
                                             const std::map<std::int64_t, EmphasisToken>& wordTokens) {
    // Checked before update, because update notifies and schedules a rebuild even when the change
    // function does nothing.
    if (!Edits::caption(context_.document->spec(), i)) return;
    update([&](EffectsSpec& spec) { Edits::setEmphasis(spec, i, wordTokens); });
}

void CaptionsEditorModel::updateCaptionEmphasisStyle(std::int64_t i,
                                                     const std::function<void(EmphasisStyle&)>& change) {
    update([&](EffectsSpec& spec) { Edits::updateEmphasisStyle(spec, i, change); });
}

void CaptionsEditorModel::seekToCaption(std::int64_t i) {
    const auto& spec = context_.document->spec();
    if (!Edits::caption(spec, i)) return;
    // The settled time is counted before cuts, while the player runs on output time, so it is
    // converted before the seek.
    double c = context_.outputSec(Edits::settledPreCutSec(spec, i));
    // Keeps the target inside the reel: with an output of 10 s, 10.4 becomes 10 and -0.2 becomes
    // 0.
    context_.preview->seek(std::max(0.0, std::min(context_.preview->outputDuration(), c)));
}

void CaptionsEditorModel::beginCaptionDrag(std::int64_t i) {
    auto& preview = *context_.preview;
    // A repeated begin for the same caption costs no second rebuild. A begin for another caption
    // replaces the excluded one, as only one index is held.
    if (preview.excludedCaptionIndex() == i) return;
    preview.setExcludedCaption(i);
    preview.rebuildImmediately();
}

void CaptionsEditorModel::endCaptionDrag(std::int64_t i, std::optional<NormalizedPoint> position) {
    auto& preview = *context_.preview;
    // Must come before the rebuild below, or the new preview would still lack the caption. It
    // happens even without a position, in which case the stored position stays as it was.
    preview.setExcludedCaption(std::nullopt);
    if (position) setCaptionPosition(i, position);
    // Cancels the rebuild the update scheduled: one immediate rebuild commits.
    preview.rebuildImmediately();
}

void CaptionsEditorModel::cancelCaptionDrag() {
    auto& preview = *context_.preview;
    // Without a drag there is nothing to restore, so a stray cancel does not trigger a rebuild.
    if (!preview.excludedCaptionIndex()) return;
    preview.setExcludedCaption(std::nullopt);
    preview.rebuildImmediately();
}

}  // namespace klipo
