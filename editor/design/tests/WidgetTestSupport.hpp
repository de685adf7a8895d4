/*
 * Drives widgets in tests with left-button mouse input and reads back what they paint. The press,
 * move and release helpers all go through sendMouse, which delivers the event before it returns,
 * so a test can check the widget right after each call.
 */
#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace klipo::test {

// Mouse events with modifiers, which QTest's mouseMove cannot carry.
inline void sendMouse(QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButtons buttons,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // A move is caused by no button; those held travel in `buttons`, which describes the state
    // after the event, so a release passes none.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, target->mapToGlobal(at), button, buttons, modifiers);
    QApplication::sendEvent(target, &event);
}

inline void press(QWidget* target, QPointF at) { sendMouse(target, QEvent::MouseButtonPress, at, Qt::LeftButton); }
inline void move(QWidget* target, QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    sendMouse(target, QEvent::MouseMove, at, Qt::LeftButton, modifiers);
}
inline void release(QWidget* target, QPointF at) { sendMouse(target, QEvent::MouseButtonRelease, at, Qt::NoButton); }

// The colour of one pixel of `widget` as it paints now.
inline QColor pixel(QWidget* widget, QPoint at) {
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Without DrawWindowBackground, pixels nobody paints keep the transparent fill.
    widget->render(&image, {}, {}, QWidget::DrawChildren);
    return image.pixelColor(at);
}

}  // namespace klipo::test
