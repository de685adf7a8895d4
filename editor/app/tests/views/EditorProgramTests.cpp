#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "editor/app/views/EditorProgram.hpp"
#include "editor/toolchain/installer/ChildProcess.hpp"

namespace klipo {
namespace {

struct Launch {
    const char* what;
    const char* users;    // nullptr: not set
    const char* editors;  // what the editor runs with
    std::string started;  // what a program it starts sees
};

// As main begins, then a program started as the installer starts its
// commands: exits with 0 when each had what `launch` says.
void launchAndStartAProgram(const Launch& launch) {
    if (launch.users) ::setenv("MESA_SHADER_CACHE_DISABLE", launch.users, 1);
    else ::unsetenv("MESA_SHADER_CACHE_DISABLE");
    EditorProgram::prepareProcess();
    const char* const editors = ::getenv("MESA_SHADER_CACHE_DISABLE");
    ChildRun run{"/usr/bin/printenv", {"MESA_SHADER_CACHE_DISABLE"}};
    run.captureOutput = true;
    const ChildExit exit = QtChildProcessRunner().run(run);
    // printenv fails for a variable it does not have.
    const std::string started = exit.succeeded() ? exit.output : "(not set)";
    std::fprintf(stderr, "the editor has %s, a program it starts %s\n", editors ? editors : "(not set)",
                 started.c_str());
    std::_Exit(editors && editors == std::string(launch.editors) && started == launch.started ? 0 : 1);
}

// The editor keeps Mesa's shader cache off for its own sake; the programs it
// starts get the user's setting: none when they gave none, else theirs. Each
// launch runs in a process of its own.
TEST(EditorProgramDeathTest, ProgramsItStartsGetTheUsersShaderCacheSetting) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Launch launches[] = {
        {"not set", nullptr, "true", "(not set)"},
        {"set by the user", "false", "false", "false\n"},
    };
    for (const Launch& launch : launches) {
        SCOPED_TRACE(launch.what);
        EXPECT_EXIT(launchAndStartAProgram(launch), ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
}  // namespace klipo
