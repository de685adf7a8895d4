#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include "editor/design/Spring.hpp"

class QAbstractButton;
class QTimer;

namespace klipo {

// The look of the editor's prominent action button, applied to any button:
// its text (and symbol) in the body style, semibold, in the on-accent colour,
// padded 7 × 12 points, stretched to the full width offered, on a continuous
// rounded rectangle of the control radius filled top to bottom from the
// accent to the accent gradient end. While pressed it fades to 0.85 and
// shrinks to 0.98 about its centre, both moved by a spring of response 0.12 s
// and damping fraction 0.85. No stroke, no shadow, no hover look, no look of
// its own for a disabled button. The theme is the button's surroundings'.
class ThemedButtonStyle : public QObject {
    Q_OBJECT
public:
    // Styles `button` from now on; the style lives as long as the button.
    static ThemedButtonStyle* apply(QAbstractButton* button, const QString& symbol = {});

    // How far the press animation is, 0 released … 1 pressed.
    double pressAmount() const { return spring_.value(); }
    static double opacityAt(double pressAmount) { return 1 - 0.15 * pressAmount; }
    static double scaleAt(double pressAmount) { return 1 - 0.02 * pressAmount; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ThemedButtonStyle(QAbstractButton* button, const QString& symbol);
    void paint();
    void pressedChanged(bool down);
    void tick();

    QAbstractButton* button_;
    QString symbol_;
    Spring spring_{0.12, 0.85};
    QTimer* timer_;
    QElapsedTimer clock_;
};

}  // namespace klipo
