#pragma once

#include <memory>

#include "editor/domain/reel/EditorDocument.hpp"
#include "editor/domain/reel/PreviewPlayerModel.hpp"

namespace klipo {

// What every reel sub-model edits through: the facade's document and
// preview, held for the facade's whole life.
struct ReelEditingContext {
    std::shared_ptr<EditorDocument> document;
    std::shared_ptr<PreviewPlayerModel> preview;

    double preCutDuration() const { return document->preCutDuration(); }
    // The playhead on the pre-cut axis, over the segments as they are now.
    double playheadPreCut() const {
        return ReelTimeline::preCutSec(preview->currentPlayerTime(), document->reelSegments());
    }
    double outputSec(double preCutSec) const {
        return ReelTimeline::compositionSec(preCutSec, document->reelSegments());
    }
};

}  // namespace klipo
