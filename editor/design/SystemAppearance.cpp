#include "editor/design/SystemAppearance.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>

#include "editor/design/ThemeEnvironment.hpp"

namespace klipo {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// Read answers a variant inside a variant; newer portals and SettingChanged
// give one level. Unwrap whatever is there.
QVariant unwrapped(QVariant value) {
    for (int depth = 0; depth < 4 && value.canConvert<QDBusVariant>() &&
                        value.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

}  // namespace

ColorScheme currentColorScheme() { return SystemAppearance::instance().scheme(); }

SystemAppearance& SystemAppearance::instance() {
    static SystemAppearance* appearance = new SystemAppearance;
    return *appearance;
}

void SystemAppearance::setScheme(ColorScheme scheme) {
    if (scheme == scheme_) return;
    scheme_ = scheme;
    emit schemeChanged(scheme);
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
        QCoreApplication::instance()->inherits("QApplication"))
        ThemeEvent::notifyAll();
}

ColorScheme SystemAppearance::schemeFromPortal(unsigned value, ColorScheme fallback) {
    if (value == 1) return ColorScheme::dark;
    if (value == 2) return ColorScheme::light;
    return fallback;
}

ColorScheme SystemAppearance::paletteScheme() const {
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightnessF() < 0.5 ? ColorScheme::dark : ColorScheme::light;
}

void SystemAppearance::followDesktop() {
    if (following_) return;
    following_ = true;
    fallback_ = paletteScheme();
    setScheme(fallback_);

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface,
                                                       QStringLiteral("Read"));
    read << appearanceNamespace << colorSchemeKey;
    // Asynchronous: a missing portal must not hold up the first window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        QDBusPendingReply<QDBusVariant> reply = *call;
        if (!reply.isError()) applyPortalValue(reply.value().variant());
        call->deleteLater();
    });
}

void SystemAppearance::portalSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value) {
    if (nameSpace == appearanceNamespace && key == colorSchemeKey) applyPortalValue(value.variant());
}

void SystemAppearance::applyPortalValue(const QVariant& value) {
    const QVariant number = unwrapped(value);
    bool ok = false;
    const unsigned scheme = number.toUInt(&ok);
    setScheme(schemeFromPortal(ok ? scheme : 0, fallback_));
}

}  // namespace klipo
