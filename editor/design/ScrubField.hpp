#pragma once

#include <optional>

#include <QWidget>

#include "editor/design/ScrubMath.hpp"

class QLineEdit;

namespace klipo {

class ThemedLabel;

// The compact numeric field: an optional title that scrubs the value when
// dragged sideways, and a small text field to type it, in one control frame.
//
// Dragging the title (from 3 points of travel) moves the value by a 170th of
// the range per point (0.16 of that with Shift), recomputed from the value at
// the drag's start, snapped to the shown decimals and clamped.
// The text shows the value in fixed point with the format's decimals (the
// rest of the format never shows). Return commits the text; losing focus
// commits it only when it was edited since the field took focus, otherwise
// the text is refreshed from the value, so a scrub or outside change made
// while the field had focus is not undone. A commit clamps (never rounds)
// the number it reads; unreadable text just returns to the value's text.
//
// Binding: setValue() is the model speaking and never emits; the field
// writes through valueEdited() at every scrub step and every readable
// commit, and a model that answers with setValue() from that signal is what
// the text then shows. editingChanged() frames each scrub (true once at its
// first step, false once at its end) and never fires for typing.
class ScrubField : public QWidget {
    Q_OBJECT
public:
    // The number variant; without a format the field shows two decimals.
    ScrubField(std::optional<QString> title, double value, ClosedRange range, std::optional<QString> format = {},
               QWidget* parent = nullptr);
    // The integer variant: every value written is rounded to a whole number,
    // halves away from zero, after clamping. `lower` must not exceed `upper`.
    static ScrubField* integer(std::optional<QString> title, int value, int lower, int upper, const QString& format,
                               QWidget* parent = nullptr);

    double value() const { return value_; }
    int intValue() const { return int(value_); }
    void setValue(double value);
    ClosedRange range() const { return range_; }
    // Later writes clamp to the new range; the value shown is left as it is.
    void setRange(ClosedRange range) { range_ = range; }
    bool isInteger() const { return integer_; }
    bool isScrubbing() const { return scrubbing_; }

    // The title handle (null without a title) and the text field.
    QWidget* titleHandle() const;
    QLineEdit* textField() const { return field_; }

    QSize sizeHint() const override { return {112, 26}; }
    QSize minimumSizeHint() const override { return {84, 26}; }

signals:
    // The value the user set, already clamped (and whole for integers).
    void valueEdited(double value);
    void editingChanged(bool editing);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void write(double value);
    void commit();
    void refreshText();
    void refreshColors();
    void scrubTo(double delta, bool fine);
    void endScrub();

    ClosedRange range_;
    std::optional<QString> format_;
    int decimals_;
    bool integer_ = false;
    double value_;
    ThemedLabel* title_ = nullptr;
    QLineEdit* field_;

    bool focused_ = false;  // the text field holds focus (its window may be inactive)
    bool edited_ = false;   // typed into since the field took focus
    bool pressed_ = false;
    bool scrubbing_ = false;
    double scrubStart_ = 0;
    QPointF pressAt_;
};

}  // namespace klipo
