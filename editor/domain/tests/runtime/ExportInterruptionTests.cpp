#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "editor/domain/export/CompositionExport.hpp"
#include "editor/domain/runtime/RendererExportEngine.hpp"
#include "editor/domain/tests/support/EditorTesting.hpp"
#include "render/media/MediaProbe.hpp"

extern char** environ;

namespace klipo {
namespace {

namespace fs = std::filesystem;
using namespace testing;

constexpr const char* childVariable = "KLIPO_EXPORT_CHILD";

// A small silent movie with a sound section (so both hidden files of the
// export exist while it runs), `seconds` long.
CompositionExport::Job jobFor(const fs::path& destination, double seconds) {
    CompositionExport::Job job;
    job.spec = composition({scene(seconds)});
    job.spec.output = {64, 64, 10};
    job.spec.audio = CompositionAudio{};
    job.destination = destination;
    return job;
}

// The child: exports ten minutes to the destination its parent names and
// says so once the frames are being written. Its parent kills it.
TEST(KilledExport, ChildExportsUntilKilled) {
    const char* destination = std::getenv(childVariable);
    if (!destination) GTEST_SKIP() << "the child of KilledExport.TheNextExportToThatNameSucceedsAndLeavesOneFile";
    RendererExportEngine engine;
    bool said = false;
    CompositionExport::run(jobFor(destination, 600), engine, [&](double) {
        if (said) return;
        said = true;
        std::printf("\nexporting\n");
        std::fflush(stdout);
    });
}

TEST(KilledExport, TheNextExportToThatNameSucceedsAndLeavesOneFile) {
    const fs::path folder = makeTemporaryFolder("killed-export");
    const fs::path destination = folder / "demo.mp4";
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(std::string(childVariable) + "=" + destination.string());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe", filter = "--gtest_filter=KilledExport.ChildExportsUntilKilled";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);

    // Killed once its frames are being written, as kill -9 or a crash would.
    std::string said;
    char buffer[256];
    for (ssize_t n; said.find("\nexporting\n") == std::string::npos && (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, std::size_t(n));
    ::close(out[0]);
    ASSERT_NE(said.find("\nexporting\n"), std::string::npos) << said;
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{".klipo-muxed-demo.mp4", ".klipo-visual-demo.mp4"}))
        << "what the killed export left";

    RendererExportEngine engine;
    CompositionExport::run(jobFor(destination, 0.5), engine, {});
    EXPECT_EQ(namesIn(folder), std::set<std::string>{"demo.mp4"});
    EXPECT_NEAR(MediaProbe::read(destination).durationSec, 0.5, 0.05);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace klipo
