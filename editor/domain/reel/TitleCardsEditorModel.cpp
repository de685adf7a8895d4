/*
 * Applies title card edits to the reel document. The setters wrap a `TitleCardEdits` function in
 * one document update; where a card has a headline and a subline, the `subline` flag picks which
 * text is meant. Adding, deleting and setting emphasis also read the spec outside the update, to
 * return a result or to decide whether to update at all.
 */
#include "editor/domain/reel/TitleCardsEditorModel.hpp"

#include "core/reelediting/ReelTrackEdits.hpp"
#include "core/reelediting/TitleCardEdits.hpp"

namespace klipo {

using Edits = TitleCardEdits;

TitleCardsEditorModel::TitleCardsEditorModel(ReelEditingContext context) : context_(std::move(context)) {}

std::int64_t TitleCardsEditorModel::addCard(const TitleCardAnchor& anchor) {
    // The insertion time is worked out from the anchor, the playhead and the pre-cut duration
    // before the document is touched.
    auto card = Edits::newCard(anchor, Edits::insertionSec(anchor, context_.playheadPreCut(), context_.preCutDuration()));
    // The card is moved into the spec, so the lambda may run only once and `card` must not be read
    // afterwards.
    update([&](EffectsSpec& spec) { spec.titleCards.push_back(std::move(card)); });
    // Read after the update, when the card has been appended: with two cards before, the size is
    // now 3 and the result 2.
    return static_cast<std::int64_t>(titleCards().size()) - 1;
}

bool TitleCardsEditorModel::deleteCard(std::int64_t i) {
    // Checked ahead of the update, so false also means that no notification or rebuild was caused.
    if (!ReelTrackEdits::at(context_.document->spec().titleCards, i)) return false;
    update([&](EffectsSpec& spec) { ReelTrackEdits::erase(spec.titleCards, i); });
    return true;
}

void TitleCardsEditorModel::moveCard(std::int64_t i, double toInsertionPreCut) {
    double D = context_.preCutDuration();
    update([&](EffectsSpec& spec) { Edits::moveCard(spec, i, toInsertionPreCut, D); });
}

void TitleCardsEditorModel::setCardDuration(double seconds, std::int64_t i) {
    update([&](EffectsSpec& spec) { Edits::setDuration(spec, i, seconds); });
}

void TitleCardsEditorModel::setCardBackground(std::optional<BackgroundFill> fill, std::int64_t i) {
    update([&](EffectsSpec& spec) { Edits::setBackground(spec, i, fill); });
}

void TitleCardsEditorModel::setCardHeadlineText(const std::string& text, std::int64_t i) {
    update([&](EffectsSpec& spec) { Edits::setHeadlineText(spec, i, text); });
}

void TitleCardsEditorModel::setCardSublineText(const std::string& text, std::int64_t i) {
    update([&](EffectsSpec& spec) { Edits::setSublineText(spec, i, text); });
}

void TitleCardsEditorModel::setCardPreset(const std::string& presetID, bool subline, std::int64_t i) {
    update([&](EffectsSpec& spec) { Edits::setPreset(spec, i, subline, presetID); });
}

void TitleCardsEditorModel::setCardFont(const FontOption& font, bool subline, std::int64_t i) {
    update([&](EffectsSpec& spec) { Edits::setFont(spec, i, subline, font); });
}

void TitleCardsEditorModel::setCardEmphasis(const std::map<std::int64_t, EmphasisToken>& wordTokens, bool subline,
                                            std::int64_t i) {
    // No such text, no update. The lookup uses the same index and `subline` flag as the edit
    // below.
    if (!Edits::text(context_.document->spec(), i, subline)) return;
    update([&](EffectsSpec& spec) { Edits::setEmphasis(spec, i, subline, wordTokens); });
}

void TitleCardsEditorModel::updateCardEmphasisStyle(bool subline, std::int64_t i,
                                                    const std::function<void(EmphasisStyle&)>& change) {
    update([&](EffectsSpec& spec) { Edits::updateEmphasisStyle(spec, i, subline, change); });
}

}  // namespace klipo
