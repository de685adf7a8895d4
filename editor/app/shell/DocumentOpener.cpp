/*
 * Lets a composition be opened or closed only once its unsaved edits are settled. Opening and
 * closing both go through resolveUnsavedChanges(), which asks through the injected callback and
 * takes the outcome of a save from the model's state. The model is held by reference and must
 * outlive the opener and any load it has posted.
 */
#include "editor/app/shell/DocumentOpener.hpp"

#include "core/project/CompositionProjectBundle.hpp"
#include "editor/domain/models/CompositionEditorModel.hpp"

namespace klipo {

UnsavedChangesQuestion UnsavedChangesQuestion::about(const std::string& documentName) {
    return {"Do you want to save the changes you made to \u201C" + documentName + "\u201D?",
            "Your changes will be lost if you don\u2019t save them."};
}

DocumentOpener::DocumentOpener(CompositionEditorModel& model, Ask ask, Post post)
    : model_(model), ask_(std::move(ask)), post_(std::move(post)) {}

void DocumentOpener::openDocument(const std::filesystem::path& url) {
    if (!CompositionProjectBundle::isBundle(url)) {
        model_.setErrorMessage(std::string(notACompositionMessage));
        return;
    }
    // Opening closes the current composition, so its edits are settled
    // first; Cancel keeps it open.
    if (!resolveUnsavedChanges()) return;
    // Captures the model and a copy of the path but not the opener, which may be gone when the
    // work runs.
    post_([&model = model_, url] { model.open(url); });
}

bool DocumentOpener::resolveUnsavedChanges() {
    if (!model_.isLoaded() || !model_.hasUnsavedChanges()) return true;
    switch (ask_(UnsavedChangesQuestion::about(model_.documentName()))) {
        case UnsavedChangesAnswer::save:
            model_.save();
            return !model_.hasUnsavedChanges();
        case UnsavedChangesAnswer::dontSave:
            return true;
        case UnsavedChangesAnswer::cancel:
            return false;
    }
    return false;
}

bool DocumentOpener::shouldCloseWindow(const std::function<bool()>& thenAsk) {
    if (!resolveUnsavedChanges()) return false;
    if (thenAsk && !thenAsk()) return false;
    // Comes after both answers, so a refusal by thenAsk leaves the composition open.
    if (model_.isLoaded()) model_.close();
    return true;
}

}  // namespace klipo
