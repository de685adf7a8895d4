/*
 * Saves the document's effects spec into its project bundle, authors that spec anew from the
 * recording, and writes narration captions for it. Saving and re-authoring finish within the call,
 * while caption writing runs as background work and returns to the model through modelReturn().
 * Re-authoring and caption writing both start from authoringTimeline(), so both check for a probe
 * first.
 */
#include <exception>

#include "core/authoring/CaptionAuthor.hpp"
#include "core/authoring/CaptionCopySource.hpp"
#include "core/camera/MotionSpec.hpp"
#include "core/support/Files.hpp"
#include "core/support/JsonCoding.hpp"
#include "editor/domain/models/EditorModelSupport.hpp"
#include "editor/domain/reel/EditorModel.hpp"

namespace fs = std::filesystem;

namespace klipo {

void EditorModel::saveSpec() {
    const auto& bundle = document_->projectBundleURL();
    if (!bundle) return;
    const fs::path target = ReelProjectBundle::effectsURL(*bundle);
    try {
        // A read-only file is refused, not replaced.
        writeFileAtomically(target, encodedJSON(document_->spec()));
    } catch (...) {
        // With no unsaved-changes flag, a quiet failure would look saved.
        setErrorMessage("Save failed: " + saveErrorDescription(std::current_exception()));
        return;
    }
    setStatusMessage("Saved effects.json.");
}

Timeline EditorModel::authoringTimeline() const {
    if (document_->timeline()) return *document_->timeline();
    const VideoProbe& probe = *document_->probe();
    return Timeline{{probe.widthPx, probe.heightPx, probe.fps}, {}};
}

void EditorModel::reAutoAuthor() {
    if (!document_->probe()) return;
    // Taken by value before setSpec replaces the spec, so that the output settings survive
    // re-authoring.
    const EffectsOutput output = document_->spec().output;
    EffectsSpec authored = ReelProjectServiceImpl::authored(authoringTimeline(), *document_->probe());
    document_->setSpec(authored);
    authored.output = output;
    document_->setSpec(std::move(authored));
    preview_->scheduleRebuild();
}

void EditorModel::generateCaptions(std::function<void()> done) {
    if (!document_->probe()) {
        if (done) done();
        return;
    }
    const auto& narration = document_->spec().narration;
    CaptionAuthor::Options options(CaptionTone::marketing, 9, 8, 1.6, 0.35,
                                   narration ? narration->style : CaptionStyle::standard());
    // The captions belong to the project loaded now; a load or a close
    // before they arrive drops them.
    const std::uint64_t loadToken = document_->loadToken();
    // The job gets its own copies of the timeline and options, so it does not read the document
    // from the background.
    background_->post([timeline = authoringTimeline(), options = std::move(options), back = modelReturn(), loadToken,
                       done = std::move(done)] {
        std::optional<Narration> written;
        try {
            written = CaptionAuthor::author(timeline, MotionSpec::screenStudio(), options, ProvidedCopySource());
        } catch (...) {
            // Reported as nothing to caption, like an empty result.
        }
        back.later([written = std::move(written), loadToken](EditorModel& model) mutable {
            if (model.document_->loadToken() != loadToken) return;
            if (!written) return model.setStatusMessage("No hero beats to caption.");
            // Counted before the narration is moved into the spec.
            const std::size_t count = written->captions.size();
            model.document_->update([&](EffectsSpec& spec) { spec.narration = std::move(*written); });
            // The old selection referred to captions that were just replaced.
            model.setSelectedCaptions({});
            model.setStatusMessage("Generated " + std::to_string(count) + " caption(s).");
        });
        // Queued apart from the result, so done also runs when the captions were dropped or there
        // were none.
        if (done) back.later([done](EditorModel&) { done(); });
    });
}

}  // namespace klipo
