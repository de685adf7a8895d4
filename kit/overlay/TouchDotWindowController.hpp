#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "kit/driver/DriverRuntime.hpp"
#include "kit/overlay/OverlayDrawList.hpp"
#include "kit/overlay/TouchDotOverlay.hpp"
#include "kit/support/MainExecutor.hpp"
#include "kit/targets/TargetRectStore.hpp"

namespace klipo {

enum class SceneActivation { unattached, foregroundActive, foregroundInactive, background };

// One of the application's connected scenes, in the platform's order.
struct ConnectedScene {
    bool isWindowScene = true;
    SceneActivation activation = SceneActivation::unattached;

    bool operator==(const ConnectedScene&) const = default;
};

// How the overlay window is made: transparent, one level above alert
// windows, taking no touch at all (every hit test answers none, so taps reach
// the app's windows) and shown without becoming the key window.
struct OverlayWindowStyle {
    int levelAboveAlert = 1;
    bool clearBackground = true;
    bool userInteractionEnabled = false;
    bool passesEveryTouch = true;
    bool becomesKey = false;

    bool operator==(const OverlayWindowStyle&) const = default;
};

// A shown overlay window: draws the lists it is handed and knows its size.
class OverlayWindow : public OverlayDrawing {
public:
    virtual LogicalSize size() const = 0;
};

// The platform's scenes and windows.
class SceneProvider {
public:
    virtual ~SceneProvider() = default;
    virtual std::vector<ConnectedScene> connectedScenes() const = 0;
    // Creates and shows the overlay window on the scene at `sceneIndex` of
    // `connectedScenes()`; the window lives as long as the result.
    virtual std::unique_ptr<OverlayWindow> showOverlayWindow(std::size_t sceneIndex, const OverlayWindowStyle& style) = 0;
};

// Creates and keeps the one overlay window that draws the touch indicators,
// the sync flash, the marker blip and the pulse square over the app.
class TouchDotWindowController {
public:
    explicit TouchDotWindowController(SceneProvider& scenes, MainExecutor& executor,
                                      TargetRectStore& store = TargetRectStore::shared())
        : scenes_(scenes), executor_(executor), store_(store) {}

    // Shows the window on the first foreground-active window scene, else the
    // first window scene. Does nothing once a window is shown; with no window
    // scene connected yet a later call tries again.
    void attach(DriverRuntime& driver, bool showsTouchOverlay);

    bool hasWindow() const { return window_ != nullptr; }
    // The window's live view, while it is shown; the window's geometry
    // reader gives it the canvas size when it changes.
    TouchDotOverlay* overlay() const { return overlay_.get(); }

    static std::optional<std::size_t> chooseScene(const std::vector<ConnectedScene>& scenes);

private:
    SceneProvider& scenes_;
    MainExecutor& executor_;
    TargetRectStore& store_;
    std::unique_ptr<OverlayWindow> window_;      // outlives the view that draws into it
    std::unique_ptr<TouchDotOverlay> overlay_;
};

}  // namespace klipo
