#pragma once

#include <utility>
#include <vector>

#include <QVariant>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;

namespace klipo {

// A segmented picker over (label, value) options, one segment each in list
// order. Labels are shown verbatim. setSelection() is the model speaking and
// never emits; a value that matches no option leaves every segment
// unselected. Choosing a segment emits selectionEdited() with its value.
class ThemedSegmented : public QWidget {
    Q_OBJECT
public:
    using Option = std::pair<QString, QVariant>;

    ThemedSegmented(std::vector<Option> options, const QVariant& selection, QWidget* parent = nullptr);

    QVariant selection() const { return selection_; }
    void setSelection(const QVariant& selection);
    // The index of the selected segment, -1 for none.
    int selectedIndex() const;
    QAbstractButton* segment(int index) const;
    int count() const { return int(options_.size()); }

signals:
    void selectionEdited(const QVariant& value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void check(int index);

    std::vector<Option> options_;
    QVariant selection_;
    QButtonGroup* group_;
};

}  // namespace klipo
