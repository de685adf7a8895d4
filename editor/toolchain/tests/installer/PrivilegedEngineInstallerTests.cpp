/*
 * Checks how an install through pkexec is started and how its end becomes a message for the user.
 * The installer passes a ChildRun to the runner it was given and turns the ChildExit that comes
 * back into a PrivilegedInstall. A scripted runner stands in for the real one, so no process
 * starts and no password is asked for. The helper and the archive must both exist before the
 * runner is reached.
 */
#include <gtest/gtest.h>

#include "editor/toolchain/installer/ChildProcess.hpp"
#include "editor/toolchain/installer/PrivilegedEngineInstaller.hpp"
#include "editor/toolchain/tests/support/ToolchainTesting.hpp"

namespace klipo {

using namespace klipo::testing;

namespace {

// Keeps each request and gives the same prepared answer to every one, so a test sets the answer
// before it calls install().
struct ScriptedRunner : ChildProcessRunner {
    ChildExit answer;
    std::vector<ChildRun> runs;
    ChildExit run(const ChildRun& request) override {
        runs.push_back(request);
        return answer;
    }
};

ChildExit exited(int status, std::string error = {}) {
    ChildExit exit;
    exit.started = true;
    exit.status = status;
    exit.error = std::move(error);
    return exit;
}

}  // namespace

TEST(PkexecEngineInstaller, RunsTheFixedHelperWithNoArgumentOfItsOwn) {
    EXPECT_EQ(PkexecEngineInstaller::helperPath(), "/usr/libexec/klipo/klipo-install-engine");
    struct Case {
        const char* what;
        ChildExit exit;
        PrivilegedInstall outcome;
    };
    // The status and standard error together choose the message. A dismissed prompt (126) and a
    // helper that failed silently both give a default result with no text. For 127 only the first
    // line of the error is kept. Otherwise the line starting with the helper's name is used
    // without that prefix, even when a warning comes before it.
    const Case cases[] = {
        {"helper succeeded", exited(0), {true, ""}},
        {"prompt dismissed", exited(126, "Error executing command as another user: Request dismissed\n"), {}},
        {"not authorised",
         exited(127, "Error executing command as another user: Not authorized\n\nThis incident has been reported.\n"),
         {false, "pkexec stopped: Error executing command as another user: Not authorized"}},
        {"helper refused",
         exited(1, "klipo-install-engine: /usr/local/bin is a link\n"),
         {false, "The install helper stopped: /usr/local/bin is a link"}},
        {"helper refused after a warning of another program",
         exited(1, "warning: something else\nklipo-install-engine: /usr/local/bin belongs to another user\n"),
         {false, "The install helper stopped: /usr/local/bin belongs to another user"}},
        {"failed without a word", exited(1), {}},
        {"pkexec missing", ChildExit{}, {false, "/usr/bin/pkexec could not be started."}},
    };
    Sandbox sandbox;
    const fs::path helper = sandbox.root.path() / "klipo-install-engine";
    const fs::path archive = sandbox.root.path() / "engine.tar.gz";
    // Both files only have to be there: the runner never executes the helper, and an empty archive
    // is enough.
    writeFile(helper, "#!/bin/sh\n", 0755);
    writeFile(archive, "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedRunner runner;
        runner.answer = c.exit;
        PkexecEngineInstaller installer(runner, helper, archive);
        EXPECT_EQ(installer.install(), c.outcome);
        ASSERT_EQ(runner.runs.size(), 1u);
        EXPECT_EQ(runner.runs[0].program, "/usr/bin/pkexec");
        // The helper's path is the only argument; the archive's path is not handed over.
        EXPECT_EQ(runner.runs[0].arguments, std::vector<std::string>{helper.string()});
        EXPECT_EQ(runner.runs[0].timeout.count(), 0);
        EXPECT_TRUE(runner.runs[0].captureError);
    }
}

// A build tree run without `cmake --install` has neither the helper nor the
// archive it reads: said before any password is asked for.
TEST(PkexecEngineInstaller, SaysWhatIsNotInstalledWithoutAsking) {
    Sandbox sandbox;
    const fs::path helper = sandbox.root.path() / "klipo-install-engine";
    const fs::path archive = sandbox.root.path() / "share/klipo/resources/engine.tar.gz";
    ScriptedRunner runner;
    // With both files absent the helper is named first. Once it is written, the same call names
    // the archive.
    EXPECT_EQ(PkexecEngineInstaller(runner, helper, archive).install(),
              (PrivilegedInstall{false, "The install helper " + helper.string() +
                                            " is not installed: install Klipo with \u201Ccmake --install\u201D as root."}));
    writeFile(helper, "#!/bin/sh\n", 0755);
    EXPECT_EQ(PkexecEngineInstaller(runner, helper, archive).install(),
              (PrivilegedInstall{false, "The tool\u2019s archive " + archive.string() +
                                            " is not installed: install Klipo with \u201Ccmake --install\u201D as root."}));
    // One runner served both calls, so this covers the two refusals together.
    EXPECT_TRUE(runner.runs.empty());
}

}  // namespace klipo
