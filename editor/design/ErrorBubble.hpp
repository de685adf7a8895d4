#pragma once

#include <QWidget>

namespace klipo {

// The red message: white callout text with 8 points of padding on the
// platform's red at 85 %, corners of 8 points, as wide as its text (wrapping
// at the width its parent leaves) and centred at one edge of the parent,
// following the parent's size. It takes no clicks and hides while empty.
class ErrorBubble : public QWidget {
    Q_OBJECT
public:
    enum class Edge { top, bottom };
    // `gap`: points between the bubble and that edge.
    ErrorBubble(Edge edge, int gap, QWidget* parent);

    void setMessage(const QString& message);
    QString message() const { return message_; }
    // Sizes itself to the message and centres itself at its edge of `area`.
    void place(const QRect& area);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Edge edge_;
    int gap_;
    QString message_;
};

}  // namespace klipo
