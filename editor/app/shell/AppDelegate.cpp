/*
 * Puts a yes-or-no check in front of a window's close event, and queues files until handOff()
 * supplies the handler that takes them.
 */
#include "editor/app/shell/AppDelegate.hpp"

#include <QEvent>

namespace klipo {

void WindowCloseGuard::attach(QObject* window) {
    if (window_ && window_ != window) window_->removeEventFilter(this);
    window_ = window;
    // Qt keeps one entry per filter object: installing again only moves it
    // to the front.
    if (window_) window_->installEventFilter(this);
}

bool WindowCloseGuard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Close && shouldClose_ && !shouldClose_()) {
        // Returning true ends the event here, so the window's own close handling does not run.
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void AppDelegate::openFiles(const std::vector<std::filesystem::path>& urls) {
    for (const auto& url : urls) {
        if (handler_)
            handler_(url);
        else
            pending_.push_back(url);
    }
}

void AppDelegate::handOff(Handler handler) {
    handler_ = std::move(handler);
    std::vector<std::filesystem::path> queued;
    // Emptied before the handler runs, so a nested handOff() delivers nothing twice.
    queued.swap(pending_);
    for (const auto& url : queued) handler_(url);
}

}  // namespace klipo
