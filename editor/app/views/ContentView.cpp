/*
 * Switches between the welcome screen and the editor whenever the model's loaded state changes,
 * and reshapes the host window to match. The window is not known at construction: a WindowAccessor
 * reports it later and applies the mode for the first time, and until then applyWindowMode gets
 * null and does nothing. showMode changes only the content, applyWindowMode only the window, so a
 * change of state needs both.
 */
#include "editor/app/views/ContentView.hpp"

#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QStackedLayout>

#include "editor/app/shell/WindowModes.hpp"
#include "editor/app/views/WelcomeView.hpp"
#include "editor/design/ErrorBubble.hpp"
#include "editor/design/WindowAccessor.hpp"
#include "editor/domain/models/CompositionEditorModel.hpp"

namespace klipo {

// `welcome` must not be null: it joins the stack, which makes it a child of this view. `editor`
// must be callable, as showMode calls it unchecked.
ContentView::ContentView(CompositionEditorModel& model, WelcomeView* welcome, EditorFactory editor, QWidget* parent)
    : QWidget(parent),
      model_(model),
      makeEditor_(std::move(editor)),
      stack_(new QStackedLayout(this)),
      welcome_(welcome),
      bubble_(new ErrorBubble(ErrorBubble::Edge::bottom, 12, welcome)) {
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(welcome_);
    // Tells the window once it sits in one, on a later turn of the loop.
    auto* accessor = new WindowAccessor([this](QWidget* window) {
        hostWindow_ = window;
        applyWindowMode(model_.isLoaded(), window);
    });
    accessor->setParent(this);
    accessor->lower();

    connect(&model_, &CompositionEditorModel::isLoadedChanged, this, [this] {
        showMode();
        applyWindowMode(model_.isLoaded(), hostWindow_);
    });
    connect(&model_, &CompositionEditorModel::errorMessageChanged, this, [this] {
        const auto& error = model_.errorMessage();
        bubble_->setMessage(error ? QString::fromStdString(*error) : QString());
    });
    showMode();
}

void ContentView::showMode() {
    if (model_.isLoaded()) {
        // A new editor each time the mode begins, so its own state starts over.
        if (editor_) editor_->deleteLater();
        // The old editor is deleted by the event loop, not here, so code of its own that led to
        // this change can still return.
        editor_ = makeEditor_(model_);
        stack_->addWidget(editor_);
        stack_->setCurrentWidget(editor_);
        return;
    }
    stack_->setCurrentWidget(welcome_);
    // The pointer is cleared at once although the widget lives a little longer, so editor() is
    // null while the welcome screen shows.
    if (editor_) {
        stack_->removeWidget(editor_);
        editor_->deleteLater();
        editor_ = nullptr;
    }
}

void ContentView::closeHostWindow() {
    if (hostWindow_) hostWindow_->close();
}

void ContentView::applyWindowMode(bool isLoaded, QWidget* window) {
    if (!window) return;
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const std::optional<QRect> available = screen ? std::optional(screen->availableGeometry()) : std::nullopt;
    const WindowMode mode = WindowMode::forState(isLoaded, available);

    // Read before the flags change, as a window that was hidden must stay hidden at the end.
    const bool visible = window->isVisible();
    Qt::WindowFlags flags = window->windowFlags();
    flags.setFlag(Qt::FramelessWindowHint, mode.frameless);
    // Changing the flags takes the window off screen; it comes back below.
    if (flags != window->windowFlags()) window->setWindowFlags(flags);
    if (auto* main = qobject_cast<QMainWindow*>(window)) main->menuBar()->setVisible(mode.menuBarVisible);
    if (mode.fixedSize) {
        window->setFixedSize(*mode.fixedSize);
    } else {
        // A fixed size sets both the minimum and the maximum, so both are replaced here; otherwise
        // the window would stay locked at its former size.
        window->setMinimumSize(mode.minimumSize);
        window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    if (mode.frame) {
        if (mode.frameless) {
            window->setGeometry(*mode.frame);
        } else {
            // The frame includes the window manager's decorations.
            const QSize decorations = window->frameGeometry().size() - window->geometry().size();
            // move() counts from the frame, resize() leaves the decorations out. With a 30 point
            // title bar, a frame of 1920 x 1080 asks for a content size of 1920 x 1050.
            window->move(mode.frame->topLeft());
            window->resize(mode.frame->size() - decorations);
        }
    }
    if (visible && !window->isVisible()) window->show();
}

}  // namespace klipo
