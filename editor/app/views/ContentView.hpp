#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QStackedLayout;

namespace klipo {

class CompositionEditorModel;
class ErrorBubble;
class WelcomeView;

// The editor window's content: the welcome screen while no composition is
// open, the editor afterwards, and the window's shape to match (a fixed
// frameless panel or a resizable framed window filling the screen).
class ContentView : public QWidget {
    Q_OBJECT
public:
    // Makes the editor mode's content, anew each time that mode begins.
    using EditorFactory = std::function<QWidget*(CompositionEditorModel& model)>;

    ContentView(CompositionEditorModel& model, WelcomeView* welcome, EditorFactory editor, QWidget* parent = nullptr);

    WelcomeView& welcome() const { return *welcome_; }
    QWidget* editor() const { return editor_; }
    ErrorBubble& bubble() const { return *bubble_; }
    QWidget* hostWindow() const { return hostWindow_; }
    // Closes the host window (nothing before it is known).
    void closeHostWindow();

    // Puts `window` into the mode for `isLoaded`.
    static void applyWindowMode(bool isLoaded, QWidget* window);

private:
    void showMode();

    CompositionEditorModel& model_;
    EditorFactory makeEditor_;
    QStackedLayout* stack_;
    WelcomeView* welcome_;
    QWidget* editor_ = nullptr;
    ErrorBubble* bubble_;
    QPointer<QWidget> hostWindow_;
};

}  // namespace klipo
