#include <gtest/gtest.h>

#include "editor/toolchain/installer/ChildProcess.hpp"
#include "editor/toolchain/installer/PrivilegedEngineInstaller.hpp"

namespace klipo {

namespace {

struct ScriptedRunner : ChildProcessRunner {
    ChildExit answer;
    std::vector<ChildRun> runs;
    ChildExit run(const ChildRun& request) override {
        runs.push_back(request);
        return answer;
    }
};

ChildExit exited(int status) {
    ChildExit exit;
    exit.started = true;
    exit.status = status;
    return exit;
}

}  // namespace

TEST(PkexecEngineInstaller, RunsTheFixedHelperWithNoArgumentOfItsOwn) {
    struct Case {
        const char* what;
        ChildExit exit;
        bool installed;
    };
    const Case cases[] = {
        {"helper succeeded", exited(0), true},
        {"prompt dismissed", exited(126), false},
        {"not authorised", exited(127), false},
        {"staging refused", exited(1), false},
        {"pkexec missing", ChildExit{}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedRunner runner;
        runner.answer = c.exit;
        PkexecEngineInstaller installer(runner);
        EXPECT_EQ(installer.install(), c.installed);
        ASSERT_EQ(runner.runs.size(), 1u);
        EXPECT_EQ(runner.runs[0].program, "/usr/bin/pkexec");
        EXPECT_EQ(runner.runs[0].arguments, std::vector<std::string>{"/usr/libexec/klipo/klipo-install-engine"});
        EXPECT_EQ(runner.runs[0].timeout.count(), 0);
    }
}

}  // namespace klipo
