#include "editor/app/editing/PictureFileCheck.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <memory>

#include "render/image/ImageFile.hpp"
#include "render/tests/support/PictureFixtures.hpp"
#include "render/tests/support/TemporaryFolder.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;
using testing::PictureFormat;

// Reads queued aside and answers queued back, each run when the test says.
struct Queues {
    std::deque<std::function<void()>> aside, back;
    std::vector<fs::path> read;  // files read, in order
    int answers = 0;
    int stopped = 0;  // reads told to stop as they began

    std::unique_ptr<PictureFileCheck> check() {
        auto made = std::make_unique<PictureFileCheck>(
            [this](const fs::path& file, std::stop_token stop) {
                read.push_back(file);
                if (stop.stop_requested()) ++stopped;
                ImageFile::Read r = ImageFile::read(file, ImageFile::DrawSize{1, 1});
                return r.raster ? std::string() : r.failure;
            },
            [this](std::function<void()> work) { aside.push_back(std::move(work)); },
            [this](std::function<void()> work) { back.push_back(std::move(work)); });
        made->setAnswered([this] { ++answers; });
        return made;
    }
    static void runAll(std::deque<std::function<void()>>& queue) {
        while (!queue.empty()) {
            auto work = std::move(queue.front());
            queue.pop_front();
            work();
        }
    }
    void settle() {
        runAll(aside);
        runAll(back);
    }
};

TEST(PictureFileCheck, ReadsAsideAndNamesWhyAFileThatIsThereCannotBeRead) {
    testing::TemporaryFolder dir("klipo-picture-check");
    testing::writeSolidPicture(dir.path() / "good.heic", PictureFormat::heic, 16, 16, {40, 120, 200, 255});
    testing::writeDamagedCopy(dir.path() / "good.heic", dir.path() / "shot.heic");
    Queues queues;
    std::unique_ptr<PictureFileCheck> made = queues.check();
    PictureFileCheck& check = *made;
    // Relative paths are found in the bundle, as the renderer finds them.
    // Nothing is read on the asking thread: no answer until the read ends.
    EXPECT_EQ(check.problem("shot.heic", dir.path()), "");
    EXPECT_TRUE(queues.read.empty());
    EXPECT_EQ(check.problem("shot.heic", dir.path()), "") << "still being read";
    EXPECT_EQ(queues.aside.size(), 1u) << "one read for the file";
    queues.settle();
    EXPECT_EQ(queues.answers, 1);
    EXPECT_EQ(check.problem("shot.heic", dir.path()).rfind("HEIC data could not be decoded", 0), 0u);
    EXPECT_TRUE(queues.aside.empty()) << "read once while the file stays as it is";

    // The same file mended in place is read again.
    fs::copy_file(dir.path() / "good.heic", dir.path() / "shot.heic", fs::copy_options::overwrite_existing);
    EXPECT_EQ(check.problem("shot.heic", dir.path()), "");
    queues.settle();
    EXPECT_EQ(check.problem("shot.heic", dir.path()), "");
    EXPECT_EQ(queues.read.size(), 2u);

    std::ofstream(dir.path() / "notes.png") << "not a picture";
    check.problem(dir.path() / "notes.png");
    queues.settle();
    EXPECT_EQ(check.problem(dir.path() / "notes.png"), "it is not a picture format Klipo reads");
    // A missing file is never reported, nor read.
    EXPECT_EQ(check.problem(dir.path() / "gone.png"), "");
    EXPECT_TRUE(queues.aside.empty());
}

// The user picks a damaged file and, before it is read, a good one: the
// damaged file's answer arrives for a file no longer shown and is dropped.
TEST(PictureFileCheck, AnAnswerForAFileNoLongerAskedForDoesNotLand) {
    testing::TemporaryFolder dir("klipo-picture-check");
    testing::writeSolidPicture(dir.path() / "good.png", PictureFormat::png, 16, 16, {40, 120, 200, 255});
    std::ofstream(dir.path() / "notes.png") << "not a picture";
    Queues queues;
    std::unique_ptr<PictureFileCheck> made = queues.check();
    PictureFileCheck& check = *made;
    check.problem(dir.path() / "notes.png");
    check.problem(dir.path() / "good.png");
    Queues::runAll(queues.aside);
    ASSERT_EQ(queues.back.size(), 2u);
    queues.back.front()();  // the damaged file's answer, late
    queues.back.pop_front();
    EXPECT_EQ(queues.answers, 0);
    EXPECT_EQ(check.problem(dir.path() / "good.png"), "");
    Queues::runAll(queues.back);
    EXPECT_EQ(queues.answers, 1);
    EXPECT_EQ(check.problem(dir.path() / "good.png"), "");
    // Asked for again, the damaged file is read again and then named.
    EXPECT_EQ(check.problem(dir.path() / "notes.png"), "");
    queues.settle();
    EXPECT_EQ(check.problem(dir.path() / "notes.png"), "it is not a picture format Klipo reads");

    // An answer arriving after its check has gone does nothing.
    {
        std::unique_ptr<PictureFileCheck> gone = queues.check();
        gone->problem(dir.path() / "good.png");
        Queues::runAll(queues.aside);
    }
    const int before = queues.answers;
    Queues::runAll(queues.back);
    EXPECT_EQ(queues.answers, before);
    // Nor does a read still to come wait for its file: it is told to stop
    // (a damaged picture would hold the program's end for its whole budget).
    EXPECT_EQ(queues.stopped, 0);
    queues.check()->problem(dir.path() / "notes.png");
    Queues::runAll(queues.aside);
    EXPECT_EQ(queues.stopped, 1);
}

}  // namespace
}  // namespace klipo
