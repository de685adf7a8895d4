#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <optional>

class QKeyEvent;
class QTimer;

namespace klipo {

// Return and Enter click a focused button, as Space does.
bool clickOnReturn(QAbstractButton& button, QKeyEvent* event);

// The small symbol-and-text chip of the detail pane: the control chrome in a
// capsule, the text in the theme's value colour.
class GalleryPill : public QWidget {
    Q_OBJECT
public:
    GalleryPill(const QString& text, const QString& icon, QWidget* parent = nullptr);
    void set(const QString& text, const QString& icon);
    QString text() const { return text_; }
    QString icon() const { return icon_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QString icon_;
};

// The theme's control chrome (fill and inner stroke) behind its children,
// in a continuous rounded rectangle of `cornerRadius`, or of the control
// radius when none is given.
class ControlChromeBox : public QWidget {
    Q_OBJECT
public:
    explicit ControlChromeBox(std::optional<double> cornerRadius = std::nullopt, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<double> cornerRadius_;
};

// The platform's "nothing to show" view: a large symbol, a title and a
// description, centred in whatever room it is given.
class UnavailableContentView : public QWidget {
    Q_OBJECT
public:
    UnavailableContentView(const QString& title, const QString& symbol, const QString& description,
                           QWidget* parent = nullptr);
    QString title() const { return title_; }
    QString description() const { return description_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    QString symbol_;
    QString description_;
};

// A small spinning progress arc in one colour; it turns only while shown.
class SpinnerView : public QWidget {
    Q_OBJECT
public:
    explicit SpinnerView(QColor color, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {18, 18}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor color_;
    QTimer* timer_;
    int angle_ = 0;
};

// The detail pane's small buttons: prominent (accent fill, on-accent text)
// or bordered (control chrome, label colour); symbol before text.
class GalleryButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { prominent, bordered };
    GalleryButton(Kind kind, const QString& text, const QString& symbol, QWidget* parent = nullptr);
    void setSymbol(const QString& symbol);
    QString symbol() const { return symbol_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Kind kind_;
    QString symbol_;
};

}  // namespace klipo
