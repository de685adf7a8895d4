// A stand-in for the desktop's Settings portal on a private session bus:
// answers Read, ReadOne and ReadAll for "org.freedesktop.appearance"
// "color-scheme" and emits SettingChanged when told a new scheme through
// its own small interface:
//
//   dbus-send --session --dest=org.freedesktop.portal.Desktop
//     /org/freedesktop/portal/desktop org.klipo.FakePortal.SetColorScheme uint32:1
//
// 0 is no preference, 1 prefers dark, 2 prefers light. The first argument,
// when given, is the starting scheme.
#include <cstdio>

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>

using SettingsMap = QMap<QString, QVariantMap>;
Q_DECLARE_METATYPE(SettingsMap)

namespace {

const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString colorScheme = QStringLiteral("color-scheme");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");

class Settings : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
    Q_PROPERTY(uint version READ version)
public:
    Settings(QObject* parent, uint scheme) : QDBusAbstractAdaptor(parent), scheme_(scheme) {}
    uint version() const { return 2; }
    uint scheme() const { return scheme_; }

    void setScheme(uint scheme) {
        if (scheme == scheme_) return;
        scheme_ = scheme;
        emit SettingChanged(appearance, colorScheme, QDBusVariant(QVariant::fromValue(scheme)));
        std::printf("color-scheme %u\n", scheme);
        std::fflush(stdout);
    }

public slots:
    // The first version of the interface wraps the value in a second variant.
    QDBusVariant Read(const QString& nameSpace, const QString& key, const QDBusMessage& message) {
        if (!known(nameSpace, key, message)) return {};
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme_))));
    }
    QDBusVariant ReadOne(const QString& nameSpace, const QString& key, const QDBusMessage& message) {
        if (!known(nameSpace, key, message)) return {};
        return QDBusVariant(QVariant::fromValue(scheme_));
    }
    SettingsMap ReadAll(const QStringList& namespaces) {
        SettingsMap all;
        if (namespaces.isEmpty() || namespaces.contains(appearance) || namespaces.contains(QStringLiteral("*")))
            all.insert(appearance, QVariantMap{{colorScheme, QVariant::fromValue(scheme_)}});
        return all;
    }

signals:
    void SettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    // Answers NotFound for any setting but the colour scheme.
    static bool known(const QString& nameSpace, const QString& key, const QDBusMessage& message) {
        if (nameSpace == appearance && key == colorScheme) return true;
        message.setDelayedReply(true);
        QDBusConnection::sessionBus().send(message.createErrorReply(
            QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found")));
        return false;
    }

    uint scheme_;
};

class Control : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.klipo.FakePortal")
public:
    Control(QObject* parent, Settings* settings) : QDBusAbstractAdaptor(parent), settings_(settings) {}

public slots:
    void SetColorScheme(uint scheme) { settings_->setScheme(scheme); }

private:
    Settings* settings_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qDBusRegisterMetaType<SettingsMap>();
    const uint start = argc > 1 ? QString::fromLocal8Bit(argv[1]).toUInt() : 0;

    QObject portal;
    auto* settings = new Settings(&portal, start);
    new Control(&portal, settings);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "no session bus\n");
        return 1;
    }
    if (!bus.registerObject(path, &portal)) {
        std::fprintf(stderr, "cannot register %s\n", qPrintable(path));
        return 1;
    }
    if (!bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "cannot own org.freedesktop.portal.Desktop\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "FakeSettingsPortal.moc"
