#pragma once

#include <functional>

#include <QWidget>

namespace klipo {

// An invisible widget that tells, once, which window it ended up in. Put it
// inside a content widget; after it first sits in a window (a top-level
// ancestor other than itself, shown on screen), a step posted to the event
// loop hands that window to `onResolve`. Creation and every later parent change or show
// post such a step until one succeeds; several pending steps still report
// once, and a later move to another window reports nothing.
class WindowAccessor : public QWidget {
    Q_OBJECT
public:
    explicit WindowAccessor(std::function<void(QWidget* window)> onResolve, QWidget* parent = nullptr);

    bool isResolved() const { return resolved_; }

protected:
    bool event(QEvent* event) override;

private:
    void scheduleResolve();
    void resolve();

    std::function<void(QWidget*)> onResolve_;
    bool resolved_ = false;
};

}  // namespace klipo
