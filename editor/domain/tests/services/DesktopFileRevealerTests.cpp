/*
 * Exercises the file revealer on a D-Bus connection that cannot be made, so that it has to open
 * the containing folder. One test passes its own opener and looks at the folder it receives. The
 * other puts a script called xdg-open first on PATH and learns through a FIFO which folder and
 * environment it was started with.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/support/ChildEnvironment.hpp"
#include "editor/domain/services/DesktopFileRevealer.hpp"
#include "editor/domain/tests/support/EditorTesting.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;

TEST(DesktopFileRevealer, WithoutASessionBusTheFoldersOpened) {
    // The address names a socket that does not exist, so the connection fails even on a desktop
    // with a running session bus.
    const QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/klipo-bus"),
                                                               QStringLiteral("klipo-no-bus"));
    ASSERT_FALSE(none.isConnected());
    QStringList opened;
    DesktopFileRevealer revealer([&](const QString& folder) { opened << folder; }, none);
    revealer.reveal("/tmp/exports/My Demo.mp4");
    EXPECT_EQ(opened, QStringList{QStringLiteral("/tmp/exports")});
    QDBusConnection::disconnectFromBus(QStringLiteral("klipo-no-bus"));
}

// The file manager xdg-open starts gets the environment the user gave the
// editor: not what the editor set for its own sake, and the user's own value
// where they had set one.
TEST(DesktopFileRevealer, TheFolderOpenerGetsTheUsersEnvironment) {
    const fs::path folder = testing::makeTemporaryFolder("klipo-xdg-open");
    const fs::path seen = folder / "seen";
    ASSERT_EQ(::mkfifo(seen.c_str(), 0600), 0);
    {
        // The inner scope closes the script before it is started; Linux can refuse to run a file
        // that is still open for writing.
        std::ofstream opener(folder / "xdg-open");
        // "${NAME-unset}" without a colon gives "unset" only for a variable that is absent, so one
        // that was merely emptied would print differently.
        opener << "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$1\" \"${KLIPO_TEST_OURS-unset}\" \"${KLIPO_TEST_USERS-unset}\" > '"
               << seen.string() << "'\n";
    }
    fs::permissions(folder / "xdg-open", fs::perms::owner_all);
    // Held open for writing too, so that a read waits for the line.
    const int reader = ::open(seen.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Opening a FIFO for writing blocks until it has a reader, so the reader comes first;
    // O_NONBLOCK lets that one open at once.
    const int writer = ::open(seen.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_GE(writer, 0);

    ::unsetenv("KLIPO_TEST_OURS");
    ChildEnvironment::setForThisProcess("KLIPO_TEST_OURS", "ours");
    ::setenv("KLIPO_TEST_USERS", "theirs", 1);
    // The user's "theirs" was there before this call, so the child must see it again, while this
    // process sees "ours".
    ChildEnvironment::setForThisProcess("KLIPO_TEST_USERS", "ours");
    // Copied into a string because the setenv below may invalidate the pointer getenv returned.
    const std::string path = ::getenv("PATH") ? ::getenv("PATH") : "";
    ::setenv("PATH", (folder.string() + ":" + path).c_str(), 1);
    const QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/klipo-bus"),
                                                               QStringLiteral("klipo-no-bus"));
    // With an empty opener the revealer falls back to starting xdg-open, which is found through
    // the changed PATH.
    DesktopFileRevealer({}, none).reveal("/tmp/exports/My Demo.mp4");
    ::setenv("PATH", path.c_str(), 1);
    QDBusConnection::disconnectFromBus(QStringLiteral("klipo-no-bus"));

    // A backstop, never a measure: the opener starts in a blink.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    std::string line;
    while (!line.ends_with('\n') && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{reader, POLLIN, 0};
        // Waiting a second at a time brings the loop back to its deadline check even if nothing is
        // ever written.
        if (::poll(&ready, 1, 1000) != 1) continue;
        char bytes[256];
        const ssize_t n = ::read(reader, bytes, sizeof bytes);
        // A read may return part of the line, so pieces are joined until the newline arrives.
        if (n > 0) line.append(bytes, std::size_t(n));
    }
    ::close(reader);
    ::close(writer);
    fs::remove_all(folder);
    EXPECT_EQ(line, "/tmp/exports|unset|theirs\n");
}

}  // namespace
}  // namespace klipo
