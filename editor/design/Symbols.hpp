#pragma once

#include <optional>

#include <QColor>
#include <QString>
#include <QWidget>

#include "editor/design/ControlTheme.hpp"

class QPainter;
class QRectF;

namespace klipo {

// The editor's named symbols ("folder", "magnifyingglass", "play.fill", ...)
// drawn from the desktop's symbolic icon theme (Adwaita), tinted in one
// colour. Names outside the table draw nothing.
struct Symbols {
    // The symbolic icon file standing for `name`; empty when unknown or not
    // installed.
    static QString file(const QString& name);
    static bool exists(const QString& name) { return !file(name).isEmpty(); }
    // Every name of the table, in table order.
    static QStringList names();
    // Draws the symbol fitted into `rect` (kept square, centred) in `color`.
    static void paint(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color);
};

// A symbol as a widget: `size` points square, in one of the theme's colours
// resolved at paint time (or a fixed colour).
class SymbolView : public QWidget {
    Q_OBJECT
public:
    using ColorRole = Color ControlTheme::*;
    SymbolView(const QString& name, int size, ColorRole role = &ControlTheme::secondaryColor,
               QWidget* parent = nullptr);

    void setName(const QString& name);
    void setColor(std::optional<Color> color);
    void setColorRole(ColorRole role);
    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    int size_;
    ColorRole role_;
    std::optional<Color> color_;
};

}  // namespace klipo
