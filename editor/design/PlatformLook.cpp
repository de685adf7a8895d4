/*
 * Gives plain Qt widgets their look through a proxy over the Fusion style, a palette built from
 * the theme and a mark for destructive actions. install() ties these to the application and swaps
 * the palette when the appearance changes. The style keeps no scheme of its own: it judges dark or
 * light from the palette in each style option, so its drawing follows that swap. The destructive
 * mark is a dynamic property on the button or action, read back while its label is being drawn.
 */
#include "editor/design/PlatformLook.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionComboBox>
#include <QStyleOptionMenuItem>
#include <QStyleOptionSlider>

#include <algorithm>

#include "editor/design/ControlTheme.hpp"
#include "editor/design/Painting.hpp"
#include "editor/design/SystemAppearance.hpp"
#include "editor/design/Typography.hpp"

namespace klipo {

namespace {

// Relies on the palette's Window colour being darker than mid-lightness in the dark scheme and
// lighter in the light one; PlatformLook::palette() fills that role from the theme's panel colour.
bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightnessF() < 0.5; }

// markDestructive() writes this property and isDestructive() reads it, so both have to go through
// the one name.
constexpr const char* destructiveProperty = "klipoDestructive";

// The option with its label colours turned to the destructive red, fainter
// while disabled; a selected menu item keeps its highlighted text.
template <class Option>
Option destructiveOption(const Option& option) {
    // Works on a copy, so the recolouring lasts for this one drawing call and the widget's own
    // palette stays untouched.
    Option red = option;
    const ColorScheme scheme = isDark(option.palette) ? ColorScheme::dark : ColorScheme::light;
    const QColor color = qcolor(PlatformLook::destructiveColor(), scheme);
    QColor faint = color;
    faint.setAlphaF(0.35f);
    // HighlightedText is left out on purpose of the loop: that is the role a selected menu item's
    // text is drawn with.
    for (auto role : {QPalette::ButtonText, QPalette::Text, QPalette::WindowText}) {
        red.palette.setColor(QPalette::Active, role, color);
        red.palette.setColor(QPalette::Inactive, role, color);
        red.palette.setColor(QPalette::Disabled, role, faint);
    }
    return red;
}

// Fusion, with a thin rounded slider track filled in the accent up to a
// round knob, as desktop sliders look today.
class EditorStyle : public QProxyStyle {
public:
    // QProxyStyle takes ownership of the Fusion style created here.
    EditorStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        switch (metric) {
        case PM_SliderThickness: return 20;
        // Must equal the knob diameter in drawComplexControl(), or the area that takes the mouse
        // would differ from the knob that is seen.
        case PM_SliderLength: return 16;
        case PM_SliderControlThickness: return 16;
        default: return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        // A click on a slider's track jumps there, as desktop sliders do.
        if (hint == SH_Slider_AbsoluteSetButtons) return Qt::LeftButton;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    // Push buttons: a rounded control-coloured face with a hairline edge and
    // a faint drop below, instead of Fusion's bevel.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        // Label and bevel are separate elements, so a destructive button gets its red text here
        // and its face further down. The calls name QProxyStyle explicitly because a plain
        // drawControl() would come straight back into this override.
        if (const auto* label = qstyleoption_cast<const QStyleOptionButton*>(option);
            label && element == CE_PushButtonLabel && PlatformLook::isDestructive(widget)) {
            const QStyleOptionButton red = destructiveOption(*label);
            QProxyStyle::drawControl(element, &red, painter, widget);
            return;
        }
        if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option); item && element == CE_MenuItem) {
            const auto* menu = qobject_cast<const QMenu*>(widget);
            // The style option doesn't carry its QAction, so the action is looked up by the centre
            // of the item's rectangle. isDestructive() answers false when there is none there.
            if (menu && PlatformLook::isDestructive(menu->actionAt(item->rect.center()))) {
                const QStyleOptionMenuItem red = destructiveOption(*item);
                QProxyStyle::drawControl(element, &red, painter, widget);
                return;
            }
        }
        // The common style clips a pop-up's text at its field, mid-glyph:
        // a text too long for the field ends in an ellipsis instead.
        if (const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
            combo && element == CE_ComboBoxLabel && !combo->editable) {
            // Editable combo boxes were excluded above since their text sits in a line edit of
            // their own.
            QStyleOptionComboBox elided = *combo;
            // As the common style lays it out: a pixel in on each side, after the icon.
            int room = subControlRect(CC_ComboBox, combo, SC_ComboBoxEditField, widget).width() - 2;
            // A field 100 wide with a 16-wide icon leaves 100 - 2 - 20 = 78 for the text.
            if (!combo->currentIcon.isNull()) room -= combo->iconSize.width() + 4;
            // A very narrow field can make the room negative, hence the floor of 0.
            elided.currentText = combo->fontMetrics.elidedText(combo->currentText, Qt::ElideRight, std::max(room, 0));
            QProxyStyle::drawControl(element, &elided, painter, widget);
            return;
        }
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        // Past this test there are only raised push button faces. Flat buttons and every element
        // not handled above go on to the base style.
        if (element != CE_PushButtonBevel || !button || (button->features & QStyleOptionButton::Flat)) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        const bool dark = isDark(button->palette);
        // The extra point at the bottom leaves space for the drop. In a button 26 high the face
        // spans 0.5 to 24.5 and the drop, one lower, ends at 25.5.
        const QRectF face = QRectF(button->rect).adjusted(0.5, 0.5, -0.5, -1.5);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0, 0, 0, dark ? 70 : 22));
        // Painted before the face, which then covers all but the strip showing below it.
        painter->drawPath(continuousRoundedRect(face.translated(0, 1), 6));
        QColor fill = dark ? QColor(0x4A, 0x4D, 0x52) : QColor(Qt::white);
        // Pressing darkens the white face but lightens the dark one, so the change is visible in
        // both schemes.
        if (button->state & State_Sunken) fill = dark ? fill.lighter(120) : QColor(0xE8, 0xE8, 0xEC);
        painter->setBrush(fill);
        painter->setPen(QPen(QColor(0, 0, 0, dark ? 90 : 38), 0.5));
        painter->drawPath(continuousRoundedRect(face, 6));
        if (button->state & State_HasFocus) {
            QColor ring = button->palette.color(QPalette::Highlight);
            ring.setAlphaF(0.5f);
            painter->setPen(QPen(ring, 2));
            painter->setBrush(Qt::NoBrush);
            // The ring lies 1 outside the face, so its radius grows from 6 to 7 to stay concentric
            // with it.
            painter->drawPath(continuousRoundedRect(face.adjusted(-1, -1, 1, 1), 7));
        }
        painter->restore();
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        // The rounded faces above carry their own focus ring.
        if (element == PE_FrameFocusRect && qobject_cast<const QAbstractButton*>(widget)) return;
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
        // Guarantees 28 points of width beyond the content and a height of 26, the same minimum
        // height ScrubField uses. Whatever larger size the base style asks for is kept.
        if (type == CT_PushButton) s = QSize(std::max(s.width(), size.width() + 28), std::max(s.height(), 26));
        return s;
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
        // Vertical sliders are drawn by the base style, though the pixel metrics above apply to
        // them as well.
        if (control != CC_Slider || !slider || slider->orientation != Qt::Horizontal) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        const bool dark = isDark(slider->palette);
        // Both rectangles come from the style's own geometry, the one used for hit testing, so the
        // painted knob sits where the mouse finds it.
        const QRectF handle = subControlRect(CC_Slider, slider, SC_SliderHandle, widget);
        const QRectF groove = subControlRect(CC_Slider, slider, SC_SliderGroove, widget);
        const double trackHeight = 4;
        // A groove 100 wide gives a track 96 wide and 4 high, centred vertically.
        const QRectF track(groove.left() + 2, groove.center().y() - trackHeight / 2, groove.width() - 4, trackHeight);

        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(dark ? QColor(0x4A, 0x4D, 0x52) : QColor(0xD8, 0xD9, 0xDE));
        painter->drawRoundedRect(track, trackHeight / 2, trackHeight / 2);
        QColor accent = slider->palette.color(QPalette::Highlight);
        if (!(slider->state & State_Enabled)) accent.setAlphaF(0.4f);
        painter->setBrush(accent);
        // The accent runs to the knob's centre, not its edge, so the rounded end is hidden under
        // the knob painted next. With the centre at 58 and the track starting at 2, the fill is 56
        // wide.
        painter->drawRoundedRect(QRectF(track.left(), track.top(), handle.center().x() - track.left(), trackHeight),
                                 trackHeight / 2, trackHeight / 2);

        const double d = 16;
        const QRectF knob(handle.center().x() - d / 2, handle.center().y() - d / 2, d, d);
        painter->setBrush(QColor(0, 0, 0, dark ? 90 : 40));
        // The knob's shadow is half a point larger all round and 0.75 lower, so a soft rim shows
        // mostly beneath.
        painter->drawEllipse(knob.translated(0, 0.75).adjusted(-0.5, -0.5, 0.5, 0.5));
        const bool down = slider->state & State_Sunken;
        painter->setBrush(dark ? (down ? QColor(0xC8, 0xC8, 0xCC) : QColor(0xE4, 0xE4, 0xE7))
                               : (down ? QColor(0xF0, 0xF0, 0xF2) : Qt::white));
        painter->setPen(QPen(QColor(0, 0, 0, dark ? 60 : 28), 0.5));
        painter->drawEllipse(knob);
        if (slider->state & State_HasFocus) {
            QColor ring = slider->palette.color(QPalette::Highlight);
            ring.setAlphaF(0.5f);
            painter->setPen(QPen(ring, 2));
            painter->setBrush(Qt::NoBrush);
            painter->drawEllipse(knob.adjusted(-1.5, -1.5, 1.5, 1.5));
        }
        painter->restore();
    }
};

}  // namespace

QPalette PlatformLook::palette(ColorScheme scheme) {
    // Uses the default theme, not one set for a part of the window, because this palette serves
    // the whole application.
    const ControlTheme& t = ControlTheme::theme();
    auto c = [scheme](const Color& color) { return qcolor(color, scheme); };
    const bool dark = scheme == ColorScheme::dark;
    QPalette p;
    const QColor window = c(t.panelColor);
    const QColor text = c(t.labelColor);
    const QColor base = dark ? QColor(0x29, 0x2A, 0x2F) : QColor(Qt::white);
    // The default theme's control fill has to be a solid colour, since the result is dereferenced
    // directly.
    const QColor button = c(*t.control.fill.solidColor());
    // setColor() without a colour group sets Active, Inactive and Disabled together. The disabled
    // colours at the end must therefore stay after these calls, or they would be overwritten.
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, dark ? QColor(0x2E, 0x30, 0x35) : QColor(0xF4, 0xF4, 0xF6));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, c(t.accent));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, c(t.accent));
    p.setColor(QPalette::LinkVisited, c(t.accentGradientEnd));
    p.setColor(QPalette::PlaceholderText, c(t.secondaryColor));
    p.setColor(QPalette::ToolTipBase, dark ? QColor(0x3A, 0x3C, 0x40) : QColor(0xFF, 0xFF, 0xF4));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Light, dark ? QColor(0x45, 0x48, 0x4C) : QColor(Qt::white));
    p.setColor(QPalette::Midlight, dark ? QColor(0x3A, 0x3C, 0x40) : QColor(0xE6, 0xE6, 0xE9));
    p.setColor(QPalette::Mid, dark ? QColor(0x2A, 0x2C, 0x2F) : QColor(0xC8, 0xC8, 0xCD));
    p.setColor(QPalette::Dark, dark ? QColor(0x16, 0x17, 0x19) : QColor(0xA0, 0xA0, 0xA6));
    p.setColor(QPalette::Shadow, QColor(0, 0, 0, dark ? 160 : 90));
    QColor disabledText = text;
    // The same fading as destructiveOption() gives disabled red labels, so both kinds dim alike.
    disabledText.setAlphaF(0.35f);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Highlight, dark ? QColor(0x4A, 0x4D, 0x52) : QColor(0xC8, 0xC8, 0xCD));
    return p;
}

QStyle* PlatformLook::makeStyle() { return new EditorStyle; }

// The object must not be null here, whereas isDestructive() accepts null.
void PlatformLook::markDestructive(QObject* buttonOrAction) { buttonOrAction->setProperty(destructiveProperty, true); }

bool PlatformLook::isDestructive(const QObject* buttonOrAction) {
    // An object that was never marked returns an invalid QVariant, which converts to false.
    return buttonOrAction && buttonOrAction->property(destructiveProperty).toBool();
}

// The platform's red, as the system draws it in each appearance.
const Color& PlatformLook::destructiveColor() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The first value is for light, the second for dark.
    static const Color red = Color::dynamic(0xFF3B30, 0xFF453A);
    return red;
}

// Call it once: each call adds another connection, and the palette would then be set several times
// per change.
void PlatformLook::install(QApplication& app) {
    app.setStyle(makeStyle());
    app.setFont(Typography::font(TextStyle::body));
    SystemAppearance& appearance = SystemAppearance::instance();
    // Runs before scheme() is read, so that the first palette already reflects it.
    appearance.followDesktop();
    app.setPalette(palette(appearance.scheme()));
    // `app` is also the context object, so the connection ends with it and the captured reference
    // can't outlive it.
    QObject::connect(&appearance, &SystemAppearance::schemeChanged, &app,
                     [&app](ColorScheme scheme) { app.setPalette(palette(scheme)); });
}

}  // namespace klipo
