#pragma once

#include <optional>

#include <QWidget>

#include "editor/design/ScrubMath.hpp"

class QSlider;

namespace klipo {

class ThemedLabel;

// A slider with an optional header: the title at the leading edge and the
// value printed with a printf format (no locale: "0.50" everywhere) at the
// trailing edge. No title and no format, no header.
//
// Binding: setValue() is the model speaking and never emits. A user drag
// emits valueEdited() at every step and keeps showing the dragged value
// even when the model answers with another one; when the drag ends the
// slider shows the model's latest value. editingChanged(true/false) frames
// each drag.
class ThemedSlider : public QWidget {
    Q_OBJECT
public:
    ThemedSlider(std::optional<QString> title, double value, ClosedRange range, std::optional<QString> format,
                 QWidget* parent = nullptr);

    double value() const { return value_; }
    void setValue(double value);
    // The value shown: the dragged one while a drag is under way.
    double shownValue() const { return dragValue_.value_or(value_); }
    bool isDragging() const { return dragValue_.has_value(); }
    ClosedRange range() const { return range_; }
    QSlider* slider() const { return slider_; }
    // The header's value text ("" without a format).
    QString valueText() const;

    // The printf format applied to one double, without a locale; an unusable
    // format gives "".
    static QString formatted(const QString& format, double value);

signals:
    void valueEdited(double value);
    void editingChanged(bool editing);

private:
    void refresh();
    double valueAt(int position) const;
    int positionOf(double value) const;

    ClosedRange range_;
    std::optional<QString> format_;
    double value_;
    std::optional<double> dragValue_;
    QSlider* slider_;
    ThemedLabel* valueLabel_ = nullptr;
};

}  // namespace klipo
