#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/flow/FlowSpec.hpp"
#include "core/flow/Handshake.hpp"
#include "core/geometry/GeometryTypes.hpp"
#include "kit/driver/ActionRegistry.hpp"
#include "kit/driver/GoFile.hpp"
#include "kit/driver/HandshakeIO.hpp"
#include "kit/support/LogSink.hpp"
#include "kit/support/MediaClock.hpp"
#include "kit/support/Observers.hpp"
#include "kit/support/Task.hpp"
#include "kit/support/Transaction.hpp"
#include "kit/targets/TargetRectStore.hpp"

namespace klipo {

// The runtime's observed fields.
enum class DriverField {
    activeTargetID,
    pressing,
    showTouch,
    isSwiping,
    swipeProgress,
    swipeDirection,
    isLongPressing,
    holdProgress,
    syncFlash,
    markBlip,
    resolvedRects,
    displayScale,
    logicalSize,
};

// One observed change: the field and the animation it changed in. Observers
// read the new value from the runtime.
struct DriverChange {
    DriverField field = DriverField::activeTargetID;
    Transaction transaction;

    bool operator==(const DriverChange&) const = default;
};

// What the runtime reaches outside itself. Everything must outlive it.
struct DriverEnvironment {
    MainExecutor& executor;
    MediaClock& clock;
    GoFile& goFile;
    HandshakeIO& handshake;
    LogSink& log;
    TargetRectStore& store = TargetRectStore::shared();
};

// Plays one flow inside the app under recording: signals ready, waits for the
// recorder's go file, flashes, performs each step through the app's action
// registry while setting the fields the overlays draw, raises a marker blip
// at each action, and hands over a done report with one mark per step.
// Confined to the main queue; every time it reports is a media clock reading.
class DriverRuntime {
public:
    DriverRuntime(FlowSpec flow, ActionRegistry& registry, DriverEnvironment environment);
    DriverRuntime(const DriverRuntime&) = delete;
    DriverRuntime& operator=(const DriverRuntime&) = delete;

    const FlowSpec& flow() const { return flow_; }

    const std::optional<std::string>& activeTargetID() const { return activeTargetID_; }
    bool pressing() const { return pressing_; }
    bool showTouch() const { return showTouch_; }
    bool isSwiping() const { return isSwiping_; }
    double swipeProgress() const { return swipeProgress_; }
    SwipeDirection swipeDirection() const { return swipeDirection_; }
    bool isLongPressing() const { return isLongPressing_; }
    double holdProgress() const { return holdProgress_; }
    bool syncFlash() const { return syncFlash_; }
    bool markBlip() const { return markBlip_; }
    const TargetRects& resolvedRects() const { return resolvedRects_; }
    double displayScale() const { return displayScale_; }
    const LogicalSize& logicalSize() const { return logicalSize_; }

    // A field notifies only when its value really changes.
    Subscription observe(ObserverList<DriverChange>::Observer observer) { return observers_.add(std::move(observer)); }

    // From the overlay host: the root view's size in points and the screen's
    // pixels per point, and the target rectangles it resolved.
    void updateGeometry(const LogicalSize& size, double scale);
    void setResolvedRects(TargetRects rects);

    // The whole flow; ends after the done report was handed over. Never fails.
    // Start the task once; the runtime must outlive it. Dropping the task
    // stops the run where it stands, with no report.
    Task run();
    // Replays the first `toIndex` steps of the play order with scroll commands
    // and no drawing or timing, then signals ready and waits for go.
    Task runSnapshot(std::int64_t toIndex);

private:
    Task waitForGo();
    Task blip();
    Task playStep(const Step& step, DoneReport::StepMark& mark);
    Sleep wait(std::int64_t ms);

    // Raises the blip; a newer raise makes every earlier detached clear void.
    void raiseBlip();
    void clearBlipLater();
    void act(const Step& step, DoneReport::StepMark& mark);
    std::optional<std::string> mutate(const Step& step);
    void logStepFailure(const Step& step, const std::string& description);
    std::optional<LogicalRect> targetRect(const std::string& id) const;

    template <class T>
    void set(T& field, T value, DriverField which, Transaction transaction = Transaction::plain());

    FlowSpec flow_;
    ActionRegistry& registry_;
    DriverEnvironment env_;

    std::optional<std::string> activeTargetID_;
    bool pressing_ = false;
    bool showTouch_ = false;
    bool isSwiping_ = false;
    double swipeProgress_ = 0;
    SwipeDirection swipeDirection_ = SwipeDirection::left;
    bool isLongPressing_ = false;
    double holdProgress_ = 0;
    bool syncFlash_ = false;
    bool markBlip_ = false;
    TargetRects resolvedRects_;
    double displayScale_ = 1.0;
    LogicalSize logicalSize_;

    std::uint64_t blipNumber_ = 0;
    ObserverList<DriverChange> observers_;
    // Held weakly by detached clears, which outlive nothing.
    std::shared_ptr<const bool> lifetime_ = std::make_shared<const bool>(true);
};

}  // namespace klipo
