#include <gtest/gtest.h>

#include "editor/domain/services/DesktopFileRevealer.hpp"

namespace klipo {
namespace {

TEST(DesktopFileRevealer, WithoutASessionBusTheFoldersOpened) {
    const QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/klipo-bus"),
                                                               QStringLiteral("klipo-no-bus"));
    ASSERT_FALSE(none.isConnected());
    QStringList opened;
    DesktopFileRevealer revealer([&](const QString& folder) { opened << folder; }, none);
    revealer.reveal("/tmp/exports/My Demo.mp4");
    EXPECT_EQ(opened, QStringList{QStringLiteral("/tmp/exports")});
    QDBusConnection::disconnectFromBus(QStringLiteral("klipo-no-bus"));
}

}  // namespace
}  // namespace klipo
