#include "editor/design/SystemAppearance.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QApplication>
#include <QPalette>
#include <QTimer>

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
    for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

// Receives the portal's SettingChanged; QtDBus needs the argument types
// complete where the slot is declared.
class PortalListener : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

public slots:
    void settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value) {
        if (nameSpace == appearanceNamespace && key == colorSchemeKey)
            SystemAppearance::instance().applyPortalValue(value.variant());
    }
};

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
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) ThemeEvent::notifyAll();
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
    listener_ = new PortalListener(this);
    listen(0);
}

void SystemAppearance::listen(int attempt) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    // QtDBus checks the slot's argument types against its own type table,
    // which it fills lazily; asking it about one type fills it.
    QDBusMetaType::typeToSignature(QMetaType::fromType<QDBusVariant>());
    // Should the subscription still be refused, a few later tries.
    const bool subscribed =
        bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"),
                    listener_, SLOT(settingChanged(QString,QString,QDBusVariant)));
    if (!subscribed) {
        if (attempt < 20) QTimer::singleShot(100, this, [this, attempt] { listen(attempt + 1); });
        return;
    }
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

void SystemAppearance::applyPortalValue(const QVariant& value) {
    const QVariant number = unwrapped(value);
    bool ok = false;
    const unsigned scheme = number.toUInt(&ok);
    setScheme(schemeFromPortal(ok ? scheme : 0, fallback_));
}

}  // namespace klipo

#include "SystemAppearance.moc"
