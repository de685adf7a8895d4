/*
 * Chooses a scene, has the provider show a window on it, then builds the view that draws into that
 * window. Both early exits leave the members empty, so a later attach can try again.
 */
#include "kit/overlay/TouchDotWindowController.hpp"

namespace klipo {

std::optional<std::size_t> TouchDotWindowController::chooseScene(const std::vector<ConnectedScene>& scenes) {
    std::optional<std::size_t> firstWindowScene;
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        if (!scenes[i].isWindowScene) continue;
        if (scenes[i].activation == SceneActivation::foregroundActive) return i;
        // Only a fallback: scenes background then foregroundActive give 1, while background then
        // foregroundInactive give 0.
        if (!firstWindowScene) firstWindowScene = i;
    }
    return firstWindowScene;
}

void TouchDotWindowController::attach(DriverRuntime& driver, bool showsTouchOverlay) {
    if (window_) return;
    std::optional<std::size_t> scene = chooseScene(scenes_.connectedScenes());
    if (!scene) return;
    std::unique_ptr<OverlayWindow> window = scenes_.showOverlayWindow(*scene, OverlayWindowStyle{});
    if (!window) return;
    window_ = std::move(window);
    overlay_ = std::make_unique<TouchDotOverlay>(driver, showsTouchOverlay, store_, *window_, executor_, window_->size());
}

}  // namespace klipo
