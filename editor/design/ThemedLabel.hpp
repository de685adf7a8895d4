#pragma once

#include <optional>

#include <QStaticText>
#include <QWidget>

#include "editor/design/ControlTheme.hpp"

namespace klipo {

// Plain text (never rich text) in one of the theme's colours, resolved from
// ControlTheme::of(this) and the widget's appearance each time it paints, so
// it follows light and dark without being refreshed. One line, elided at
// the end when squeezed, unless word wrap is on.
class ThemedLabel : public QWidget {
    Q_OBJECT
public:
    // Which theme colour the text takes.
    using ColorRole = Color ControlTheme::*;

    explicit ThemedLabel(const QString& text, const QFont& font, ColorRole role = &ControlTheme::labelColor,
                         QWidget* parent = nullptr);
    // In the font its surroundings set.
    ThemedLabel(const QString& text, ColorRole role, QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    void setColorRole(ColorRole role);
    // A fixed colour instead of a theme colour; none returns to the role.
    void setColor(std::optional<Color> color);
    void setAlignment(Qt::Alignment alignment);
    void setWordWrap(bool wrap);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return wrap_; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString text_;
    ColorRole role_;
    std::optional<Color> color_;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    bool wrap_ = false;
    QStaticText line_;
    int laidOutWidth_ = -1;
};

}  // namespace klipo
