/*
 * Carries out the edits that also touch the window's selections or messages. Each hands the change
 * to a sub-model, then adjusts what the window shows. Selections hold indexes, which a removal can
 * leave pointing at a different item, so the deletions drop the selection rather than renumber it.
 */
#include <exception>

#include "core/reelediting/EmphasisBaking.hpp"
#include "editor/domain/reel/EditorModel.hpp"

namespace klipo {

void EditorModel::deleteTransition(std::int64_t i) {
    timelineEditor_->deleteTransition(i);
    setSelectedTransitions({});
}

void EditorModel::deleteTransitions(const std::set<std::int64_t>& indexes) {
    timelineEditor_->deleteTransitions(indexes);
    setSelectedTransitions({});
}

void EditorModel::selectCard(std::optional<std::int64_t> index) {
    setSelectedCardIndex(index);
    // Passing no index ends here, so dropping the card leaves selected captions and transitions
    // alone.
    if (!index) return;
    setSelectedCaptions({});
    setSelectedTransitions({});
}

void EditorModel::addCard(const TitleCardAnchor& anchor) { setSelectedCardIndex(cardsEditor_->addCard(anchor)); }

void EditorModel::deleteCard(std::int64_t i) {
    // The selection goes whichever card it named: with card 2 selected, removing card 0 leaves
    // none selected.
    if (cardsEditor_->deleteCard(i)) setSelectedCardIndex(std::nullopt);
}

void EditorModel::deleteCaption(std::int64_t i) {
    captionsEditor_->deleteCaption(i);
    setSelectedCaptions({});
}

void EditorModel::deleteAllCaptions() {
    captionsEditor_->deleteAllCaptions();
    setSelectedCaptions({});
}

void EditorModel::deleteCaptions(const std::set<std::int64_t>& indexes) {
    captionsEditor_->deleteCaptions(indexes);
    setSelectedCaptions({});
}

RGBAColor EditorModel::resolvedAccentColor() const {
    return EmphasisBaking::resolvedAccentColor(document_->spec().brand);
}

void EditorModel::importDeviceFrame(const std::filesystem::path& url) {
    try {
        // A throw here skips the status update, so the status line keeps its earlier text.
        std::string name = lookEditor_->importDeviceFrame(url);
        setStatusMessage("Loaded frame " + name + " (cutout auto-detected).");
    } catch (const std::exception& error) {
        setErrorMessage("Could not load frame: " + std::string(error.what()));
    }
}

}  // namespace klipo
