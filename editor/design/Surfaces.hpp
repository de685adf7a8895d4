#pragma once

#include <QPointer>
#include <QWidget>

#include "editor/design/ControlTheme.hpp"

namespace klipo {

// Paints one SurfaceStyle over its whole rectangle, or over the continuous
// rounded rectangle of `cornerRadius` when one is set. Clear paints nothing.
class SurfaceFill : public QWidget {
    Q_OBJECT
public:
    explicit SurfaceFill(const SurfaceStyle& style, QWidget* parent = nullptr);

    const SurfaceStyle& style() const { return style_; }
    void setStyle(const SurfaceStyle& style);
    void setCornerRadius(double radius);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SurfaceStyle style_;
    double cornerRadius_ = 0;
};

// The three backgrounds below are containers: give them a layout and
// children like any QWidget, or wrap one content widget with the functions
// after them. Each keeps the theme it was given (they do not read the
// surroundings' theme) and paints only behind its children.
class ThemedBackground : public QWidget {
    Q_OBJECT
public:
    const ControlTheme& theme() const { return theme_; }
    void setTheme(const ControlTheme& theme);

protected:
    ThemedBackground(const ControlTheme& theme, QWidget* parent) : QWidget(parent), theme_(theme) {}
    virtual void themeChanged() {}

    ControlTheme theme_;
};

// The card chrome (fill, optional highlight ring, inner stroke) at the
// card's corner radius. No clip, no shadow, no padding.
class CardBackground : public ThemedBackground {
    Q_OBJECT
public:
    explicit CardBackground(const ControlTheme& theme, QWidget* parent = nullptr) : ThemedBackground(theme, parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A floating panel: the panel colour in a continuous rounded rectangle of
// the card radius, its children clipped to that shape, and the card shadow
// below it. Qt widgets cannot paint outside themselves, so the shadow is a
// sibling widget stacked just under the panel that follows its geometry; the
// panel's own size is the content's, as if the shadow took no room.
class FloatingPanel : public ThemedBackground {
    Q_OBJECT
public:
    explicit FloatingPanel(const ControlTheme& theme, QWidget* parent = nullptr);
    ~FloatingPanel() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void themeChanged() override;

private:
    void placeShadow();
    void clipChildren();

    QPointer<QWidget> shadow_;
};

// A bar: the panel colour in a continuous rounded rectangle whose radius is
// 0.32 × the height, at most the card radius. No stroke, no shadow.
class BarCardBackground : public ThemedBackground {
    Q_OBJECT
public:
    explicit BarCardBackground(const ControlTheme& theme, QWidget* parent = nullptr)
        : ThemedBackground(theme, parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};

// `content` placed edge to edge in a new background of that kind; the
// background is returned and takes the content's place in the caller's layout.
FloatingPanel* floatingPanelBackground(QWidget* content, const ControlTheme& theme);
CardBackground* themedCardBackground(QWidget* content, const ControlTheme& theme);
BarCardBackground* themedBarCardBackground(QWidget* content, const ControlTheme& theme);

}  // namespace klipo
