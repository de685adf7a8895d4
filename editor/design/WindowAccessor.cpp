#include "editor/design/WindowAccessor.hpp"

#include <QEvent>
#include <QPointer>

namespace klipo {

WindowAccessor::WindowAccessor(std::function<void(QWidget*)> onResolve, QWidget* parent)
    : QWidget(parent), onResolve_(std::move(onResolve)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(0, 0);
    scheduleResolve();
}

bool WindowAccessor::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) scheduleResolve();
    return QWidget::event(event);
}

void WindowAccessor::scheduleResolve() {
    if (resolved_) return;
    QMetaObject::invokeMethod(this, &WindowAccessor::resolve, Qt::QueuedConnection);
}

void WindowAccessor::resolve() {
    if (resolved_) return;
    // In a window means under a top-level other than itself that is on
    // screen: a content tree still being built is a top-level of its own.
    // A later parent change or show posts the step again.
    QWidget* w = window();
    if (w == this || !w->isVisible()) return;
    // Set first, so a callback that moves things around cannot report twice.
    resolved_ = true;
    if (onResolve_) onResolve_(w);
}

}  // namespace klipo
