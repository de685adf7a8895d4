#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

#include "editor/domain/export/CompositionExport.hpp"
#include "editor/domain/runtime/RendererExportEngine.hpp"
#include "editor/domain/tests/support/EditorTesting.hpp"
#include "render/media/MediaProbe.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;
using namespace testing;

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

TEST(KilledExport, TheNextExportToThatNameSucceedsAndLeavesOneFile) {
    const fs::path folder = makeTemporaryFolder("killed-export");
    const fs::path destination = folder / "demo.mp4";
    int said[2];
    ASSERT_EQ(::pipe2(said, O_CLOEXEC), 0);
    // A helper process exports ten minutes and is killed once its frames
    // are being written, as kill -9 or a crash would end it.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, said[1], STDOUT_FILENO);
    std::string program = KLIPO_EXPORT_HELPER, target = destination.string(), seconds = "600";
    char* argv[] = {program.data(), target.data(), seconds.data(), nullptr};
    pid_t child = -1;
    ASSERT_EQ(::posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(said[1]);
    char byte = 0;
    ASSERT_EQ(::read(said[0], &byte, 1), 1) << "the helper ended before writing frames";
    ::close(said[0]);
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
