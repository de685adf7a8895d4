/*
 * Paints themed surfaces behind child widgets: plain fills, cards, bars and floating panels. Each
 * background paints from its own theme copy, with the colour scheme looked up at paint time. A
 * floating panel also drives a separate shadow widget in its parent, and re-places it whenever its
 * theme, geometry, visibility, parent or stacking changes.
 */
#include "editor/design/Surfaces.hpp"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "editor/design/Painting.hpp"
#include "editor/design/ThemeEnvironment.hpp"

namespace klipo {

SurfaceFill::SurfaceFill(const SurfaceStyle& style, QWidget* parent) : QWidget(parent), style_(style) {}

void SurfaceFill::setStyle(const SurfaceStyle& style) {
    if (style == style_) return;
    style_ = style;
    update();
}

void SurfaceFill::setCornerRadius(double radius) {
    if (radius == cornerRadius_) return;
    cornerRadius_ = radius;
    update();
}

void SurfaceFill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintSurface(painter, continuousRoundedRect(rect(), cornerRadius_), style_, colorScheme(this));
}

void ThemedBackground::setTheme(const ControlTheme& theme) {
    theme_ = theme;
    // The hook runs after theme_ is replaced, because FloatingPanel's override reads the new
    // radius and shadow values from it.
    themeChanged();
    update();
}

void CardBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    themedCardChrome(painter, rect(), theme_, theme_.card.cornerRadius, colorScheme(this));
}

namespace {

// Paints the panel's shadow into the margin around the panel's rectangle.
class PanelShadow : public QWidget {
public:
    PanelShadow(FloatingPanel* panel, QWidget* parent) : QWidget(parent), panel_(panel) {
        // The shadow's rectangle covers part of the parent around the panel, so mouse events there
        // must pass through to what lies below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }
    ControlTheme theme;

protected:
    void paintEvent(QPaintEvent*) override {
        if (!panel_) return;
        QPainter painter(this);
        const double reach = shadowReach(theme.card.shadowRadius);
        // The shape has to land exactly behind the panel. With a reach of 20 and shadowY of -4,
        // the widget starts 24 above the panel, so the shape sits at y = 24.
        const QRectF shape(reach, reach - std::min(0.0, theme.card.shadowY), panel_->width(), panel_->height());
        paintShadow(painter, shape, theme.card.cornerRadius, qcolor(theme.card.shadow, colorScheme(panel_)),
                    theme.card.shadowRadius, theme.card.shadowY);
    }

private:
    QPointer<FloatingPanel> panel_;
};

}  // namespace

FloatingPanel::FloatingPanel(const ControlTheme& theme, QWidget* parent) : ThemedBackground(theme, parent) {
    placeShadow();
}

// The shadow is a child of the panel's parent, so it would outlive the panel if not deleted here.
// If the parent destroyed it first, the QPointer is null and the delete does nothing.
FloatingPanel::~FloatingPanel() { delete shadow_.data(); }

void FloatingPanel::themeChanged() {
    placeShadow();
    clipChildren();
}

void FloatingPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintSurface(painter, continuousRoundedRect(rect(), theme_.card.cornerRadius), theme_.panel(), colorScheme(this));
}

void FloatingPanel::resizeEvent(QResizeEvent* event) {
    clipChildren();
    placeShadow();
    ThemedBackground::resizeEvent(event);
}

// Resizes are left to resizeEvent, since they change the mask as well as the shadow.
bool FloatingPanel::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
    case QEvent::ZOrderChange: placeShadow(); break;
    default: break;
    }
    return ThemedBackground::event(event);
}

void FloatingPanel::clipChildren() {
    // The mask reaches a pixel past the edge so the panel's own antialiased
    // rim survives; children lose what lies outside the rounded corners.
    const QPainterPath shape =
        continuousRoundedRect(QRectF(rect()).adjusted(-1, -1, 1, 1), theme_.card.cornerRadius + 1);
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

void FloatingPanel::placeShadow() {
    QWidget* parent = parentWidget();
    // Without a parent, or as a window of its own, the panel has no sibling layer to hold a
    // shadow.
    if (!parent || isWindow()) {
        delete shadow_.data();
        return;
    }
    // After a reparent the old shadow still sits in the former parent, so it is replaced instead
    // of moved.
    if (!shadow_ || shadow_->parentWidget() != parent) {
        delete shadow_.data();
        shadow_ = new PanelShadow(this, parent);
    }
    auto* shadow = static_cast<PanelShadow*>(shadow_.data());
    shadow->theme = theme_;
    const int reach = int(shadowReach(theme_.card.shadowRadius));
    const int dy = int(std::ceil(std::abs(theme_.card.shadowY)));
    // With a reach of 20 and shadowY of 4, this extends the panel's geometry by 20 on the left,
    // top and right and by 24 at the bottom.
    shadow->setGeometry(geometry().adjusted(-reach, -reach - (theme_.card.shadowY < 0 ? dy : 0), reach,
                                            reach + (theme_.card.shadowY > 0 ? dy : 0)));
    // Visibility is asked relative to the parent, so a hidden ancestor does not mark the shadow as
    // hidden and it reappears together with the panel.
    shadow->setVisible(isVisibleTo(parent));
    // A new child widget starts on top of its siblings and would cover the panel without this.
    shadow->stackUnder(this);
    shadow->update();
}

void BarCardBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Computed from the current height at each paint: with a card radius of 12, a height of 25
    // gives 8 and a height of 100 gives 12.
    const double radius = barCornerRadius(height(), theme_.card.cornerRadius);
    paintSurface(painter, continuousRoundedRect(rect(), radius), theme_.panel(), colorScheme(this));
}

namespace {

// The background is created without a parent, so the caller must place it in a layout or own it.
// Adding the content to the layout reparents it to the background; null content leaves an empty
// background ready for children.
template <class Background>
Background* wrapped(QWidget* content, const ControlTheme& theme) {
    auto* background = new Background(theme);
    auto* layout = new QVBoxLayout(background);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (content) layout->addWidget(content);
    return background;
}

}  // namespace

FloatingPanel* floatingPanelBackground(QWidget* content, const ControlTheme& theme) {
    return wrapped<FloatingPanel>(content, theme);
}

CardBackground* themedCardBackground(QWidget* content, const ControlTheme& theme) {
    return wrapped<CardBackground>(content, theme);
}

BarCardBackground* themedBarCardBackground(QWidget* content, const ControlTheme& theme) {
    return wrapped<BarCardBackground>(content, theme);
}

}  // namespace klipo
