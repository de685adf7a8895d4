/*
 * Checks that a variable set for this process alone stays out of the environment handed to child
 * processes, while the user's own variables reach them unchanged. Each check starts a real
 * printenv with ChildEnvironment::entries() and reads its answer through a pipe. The tests change
 * the environment of the test process and do not restore it, so they use different variable names.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "core/support/ChildEnvironment.hpp"

namespace klipo {
namespace {

// What a program started with ChildEnvironment::entries() has of `name`:
// its value, or nothing.
std::optional<std::string> seenByAChild(const char* name) {
    // Owns the strings that the pointers below refer to, so it must live until the child is
    // started. The loop takes references because pointers into copies would dangle.
    std::vector<std::string> environment = ChildEnvironment::entries();
    std::vector<char*> variables;
    for (std::string& entry : environment) variables.push_back(entry.data());
    // The environment array has to end with a null pointer.
    variables.push_back(nullptr);
    int ends[2];
    // Close-on-exec keeps both pipe ends out of the child; the duplicate made as its standard
    // output does not inherit that flag.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe";
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    std::string program = "/usr/bin/printenv";
    std::string wanted = name;
    char* arguments[] = {program.data(), wanted.data(), nullptr};
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, variables.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    std::string printed;
    char bytes[256];
    // Reading ends at 0, which comes once no write end is open, so this process has to close its
    // own first. An interrupted read is repeated.
    for (ssize_t n; spawned == 0 && (n = ::read(ends[0], bytes, sizeof bytes)) != 0;)
        if (n > 0) printed.append(bytes, std::size_t(n));
        else if (errno != EINTR) break;
    ::close(ends[0]);
    EXPECT_EQ(spawned, 0) << "printenv could not be started";
    int status = 0;
    // Waiting after reading avoids a deadlock with a child blocked on a full pipe.
    while (spawned == 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // printenv says nothing and fails for a variable it does not have.
    if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    // Just the newline that printenv adds is removed, so a variable set to nothing gives an empty
    // string, not nullopt.
    if (printed.ends_with('\n')) printed.pop_back();
    return printed;
}

TEST(ChildEnvironment, AVariableSetForThisProcessAloneReachesNoChild) {
    ::unsetenv("KLIPO_TEST_OURS");
    // The variable was unset first, since an inherited value would count as the user's.
    ChildEnvironment::setForThisProcess("KLIPO_TEST_OURS", "ours");
    ASSERT_NE(::getenv("KLIPO_TEST_OURS"), nullptr);
    EXPECT_STREQ(::getenv("KLIPO_TEST_OURS"), "ours");
    EXPECT_EQ(seenByAChild("KLIPO_TEST_OURS"), std::nullopt);
}

TEST(ChildEnvironment, TheUsersOwnValueStaysAndReachesChildren) {
    ::setenv("KLIPO_TEST_USERS", "theirs", 1);
    ChildEnvironment::setForThisProcess("KLIPO_TEST_USERS", "ours");
    ASSERT_NE(::getenv("KLIPO_TEST_USERS"), nullptr);
    EXPECT_STREQ(::getenv("KLIPO_TEST_USERS"), "theirs");
    EXPECT_EQ(seenByAChild("KLIPO_TEST_USERS"), "theirs");
    // Set to nothing is set too.
    ::setenv("KLIPO_TEST_USERS_EMPTY", "", 1);
    // An empty value must not be taken for a missing one and overwritten.
    ChildEnvironment::setForThisProcess("KLIPO_TEST_USERS_EMPTY", "ours");
    EXPECT_EQ(seenByAChild("KLIPO_TEST_USERS_EMPTY"), "");
    // And the rest of the user's environment goes along.
    ::setenv("KLIPO_TEST_OTHER", "a=b c", 1);
    EXPECT_EQ(seenByAChild("KLIPO_TEST_OTHER"), "a=b c");
}

}  // namespace
}  // namespace klipo
