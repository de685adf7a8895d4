#pragma once

#include <QWidget>

namespace klipo {

class ThemedLabel;

// The titled box that groups related controls: the title in upper case
// (root-locale, so "ß" becomes "SS") as a small tracked caption over the
// content, padded by the card padding, on the card chrome. It spans the full
// width it is offered; its height follows caption, content and padding.
// The theme is the surroundings' (ControlTheme::of), read when it paints and
// whenever a ThemeEvent says it changed, and again when it is first polished
// (shown), by then inside the container it was built for. No shadow, no clip.
class ThemedCard : public QWidget {
    Q_OBJECT
public:
    // The card takes ownership of `content`, built once by the caller.
    ThemedCard(const QString& title, QWidget* content, QWidget* parent = nullptr);

    QString title() const { return title_; }
    QWidget* content() const { return content_; }

    // The caption as shown: the title upper-cased.
    static QString caption(const QString& title);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void applyTheme();

    QString title_;
    ThemedLabel* caption_;
    QWidget* content_;
};

}  // namespace klipo
