#pragma once

#include <QAbstractButton>
#include <QWidget>

namespace klipo {

class ThemedLabel;

// A small on/off switch painted in the accent colour when on. Clicking or
// Space flips it; toggled() then reports the new state.
class Switch : public QAbstractButton {
    Q_OBJECT
public:
    explicit Switch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// A title at the leading edge and a small switch at the trailing edge. Only
// the switch reacts to clicks; the title is plain text in the label colour.
// setOn() is the model speaking and never emits; a click emits isOnEdited().
class ThemedToggle : public QWidget {
    Q_OBJECT
public:
    ThemedToggle(const QString& title, bool isOn, QWidget* parent = nullptr);

    bool isOn() const;
    void setOn(bool on);
    Switch* switchButton() const { return switch_; }
    ThemedLabel* titleLabel() const { return title_; }

signals:
    void isOnEdited(bool on);

private:
    ThemedLabel* title_;
    Switch* switch_;
};

}  // namespace klipo
