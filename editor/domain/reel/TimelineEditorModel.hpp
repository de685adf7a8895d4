#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "editor/domain/reel/ReelEditingContext.hpp"

namespace klipo {

// Edits the camera keyframes, cuts, retimes and screen transitions. Every
// edit is one document update (one notification, one scheduled rebuild),
// also when its index is out of range; a flip without an enabled device
// scene is refused without any.
class TimelineEditorModel : public QObject {
    Q_OBJECT

public:
    explicit TimelineEditorModel(ReelEditingContext context);

    const std::vector<ScreenTransition>& transitions() const { return context_.document->spec().transitions; }
    bool canUseFlipStyle() const;

    void addKeyframeAtPlayhead();
    void moveKeyframe(std::int64_t i, double toPreCut);
    void updateKeyframe(std::int64_t i, const std::function<void(CameraKeyframe&)>& change);
    // Ascending.
    void updateKeyframes(const std::set<std::int64_t>& indexes, const std::function<void(CameraKeyframe&)>& change);
    void deleteKeyframe(std::int64_t i);
    void deleteKeyframes(const std::set<std::int64_t>& indexes);
    void deleteAllKeyframes();

    // Seeks the preview to the new cut's start.
    void addCutAtPlayhead();
    void moveCut(std::int64_t i, double toStartPreCut);
    void setCut(std::int64_t i, std::optional<double> start, std::optional<double> end);
    void deleteCut(std::int64_t i);
    void deleteCuts(const std::set<std::int64_t>& indexes);

    // Seeks the preview to the new segment's start.
    void addRetimeAtPlayhead();
    void moveRetime(std::int64_t i, double toStartPreCut);
    void setRetime(std::int64_t i, std::optional<double> start, std::optional<double> end);
    void setRetimeSpeed(std::int64_t i, double speed);
    void deleteRetime(std::int64_t i);
    void deleteRetimes(const std::set<std::int64_t>& indexes);

    void addTransitionAtPlayhead();
    void moveTransition(std::int64_t i, double toAtSec);
    void setTransitionReveal(std::int64_t i, double toSec);
    void setTransitionStyle(std::int64_t i, TransitionStyle style);
    void setTransitionTiming(std::int64_t i, std::optional<TransitionTimingSpec::Kind> kind,
                             std::optional<double> response, std::optional<double> damping);
    void deleteTransition(std::int64_t i);
    void deleteTransitions(const std::set<std::int64_t>& indexes);

private:
    void update(const std::function<void(EffectsSpec&)>& change) { context_.document->update(change); }

    ReelEditingContext context_;
};

}  // namespace klipo
