#pragma once

#include <QAbstractButton>
#include <QImage>

#include <filesystem>

#include "editor/design/ControlTheme.hpp"
#include "editor/domain/services/RecentProjects.hpp"

namespace klipo {

// One flat colour for a surface: a material's tint (without its opacity),
// a solid's colour, a gradient's first colour; clear otherwise.
Color flatColor(const SurfaceStyle& style);

// The welcome screen's own buttons. Each draws its whole look from the
// default theme and keeps one flag, whether the pointer is over it; nothing
// is animated. Each is a real button: Tab reaches it, Space presses it, and
// it carries an accessible name.

// A button that keeps whether the pointer is over it, as far as
// `takesHover` lets it on entry, and repaints when that changes.
class HoverButton : public QAbstractButton {
    Q_OBJECT
public:
    using QAbstractButton::QAbstractButton;
    bool isHovered() const { return hovered_; }

protected:
    virtual bool takesHover() const { return true; }
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool hovered_ = false;
};

// A capsule that starts one of the screen's actions, with a check mark once
// its step is done. A disabled card is faded, shows no hover tint and
// ignores clicks.
class ActionCard : public HoverButton {
    Q_OBJECT
public:
    ActionCard(QString icon, const QString& title, QWidget* parent = nullptr);

    void setDone(bool done);
    bool done() const { return done_; }
    QSize sizeHint() const override { return {370, 36}; }
    // The title's face: 13 points, semibold.
    static QFont titleFont();

protected:
    void paintEvent(QPaintEvent* event) override;
    // Taken on entry only while enabled.
    bool takesHover() const override { return isEnabled(); }
    void changeEvent(QEvent* event) override;

private:
    QString icon_;
    bool done_ = false;
};

// One recent project: the application's icon, the bundle's name and the
// folder holding it.
class RecentRow : public HoverButton {
    Q_OBJECT
public:
    RecentRow(RecentProjects::Item item, const std::filesystem::path& home, QWidget* parent = nullptr);

    const RecentProjects::Item& item() const { return item_; }
    QString name() const { return name_; }
    QString folder() const { return folder_; }
    QSize sizeHint() const override { return {280, 48}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RecentProjects::Item item_;
    QString name_, folder_;
    QImage icon_;
};

// The small round button with a cross that closes the welcome window; only
// the circle takes clicks.
class CloseButton : public HoverButton {
    Q_OBJECT
public:
    explicit CloseButton(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {22, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;
};

}  // namespace klipo
