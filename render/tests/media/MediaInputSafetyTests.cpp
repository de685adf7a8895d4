#include "render/media/MediaProbe.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "core/support/Failure.hpp"
#include "core/tests/support/LogLinesTesting.hpp"
#include "render/media/FrameSequenceEncoder.hpp"
#include "render/media/SequentialClipReader.hpp"
#include "render/tests/support/MediaTestSupport.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;

// Document paths come from outside tools: only plain files in the allowed
// container formats are ever opened, and a path is never read as a URL or a
// list of other files.
TEST(MediaInput, OpensOnlyPlainFilesOfAllowedFormats) {
    fs::path dir = testing::freshFolder("safety");
    {
        FrameSequenceEncoder e(dir / "clip.mp4", 32, 32, 10, CompositionVideoCodec::h264, OutputContainer::mp4);
        Raster f = testing::testFrame(32, 32, 0);
        e.append(f.view(), 0);
        e.finish();
    }
    std::ofstream(dir / "list.ffconcat") << "ffconcat version 1.0\nfile 'clip.mp4'\n";
    std::ofstream(dir / "list.txt") << "file '" << (dir / "clip.mp4").string() << "'\n";
    std::ofstream(dir / "playlist.m3u8") << "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nclip.mp4\n#EXT-X-ENDLIST\n";
    std::ofstream(dir / "sub.srt") << "1\n00:00:00,000 --> 00:00:01,000\nhello\n";

    EXPECT_TRUE(MediaProbe::probe(dir / "clip.mp4"));
    for (const char* refused : {"list.ffconcat", "list.txt", "playlist.m3u8", "sub.srt", "missing.mp4"})
        EXPECT_FALSE(MediaProbe::probe(dir / refused)) << refused;
    // Text that looks like a URL is a (missing) file name, never a network address.
    EXPECT_FALSE(MediaProbe::probe("http://127.0.0.1:9/clip.mp4"));
    EXPECT_FALSE(MediaProbe::probe("concat:" + (dir / "clip.mp4").string()));

    // A relative path is taken from the current folder.
    fs::path previous = fs::current_path();
    fs::current_path(dir);
    EXPECT_TRUE(MediaProbe::probe("clip.mp4"));
    fs::current_path(previous);
    fs::remove_all(dir);
}

// A FIFO would block the open until someone writes to it, and with it the
// preview build and then the quit: anything but a regular file is refused at
// once.
TEST(MediaInput, AFifoOrDeviceIsRefusedWithoutBlocking) {
    fs::path dir = testing::freshFolder("fifo");
    ASSERT_EQ(::mkfifo((dir / "clip.mov").c_str(), 0600), 0);
    for (const fs::path& path : {dir / "clip.mov", fs::path("/dev/zero")}) {
        SCOPED_TRACE(path.string());
        EXPECT_FALSE(MediaProbe::probe(path));
        try {
            MediaProbe::read(path);
            ADD_FAILURE() << "opened";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.message(), "\"" + path.filename().string() + "\" is not a regular file.");
        }
        // A layer over it shows nothing and says why, once.
        testing::captureStandardError();
        for (int layer = 0; layer < 2; ++layer) {
            SequentialClipReader reader(path, 0, std::nullopt, true);
            EXPECT_FALSE(reader.frame(0, false));
            EXPECT_FALSE(reader.frame(0.5, true));
        }
        EXPECT_EQ(testing::capturedStandardError(),
                  "[Klipo] Could not read the video " + path.string() + ": \"" + path.filename().string() +
                      "\" is not a regular file.\n");
    }
    fs::remove_all(dir);
}

TEST(MediaInput, ProbeReportsTracksAndDurations) {
    fs::path dir = testing::freshFolder("probe");
    {
        FrameSequenceEncoder e(dir / "clip.mov", 32, 32, 10, CompositionVideoCodec::h264, OutputContainer::mov);
        for (int i = 0; i < 15; ++i) {
            Raster f = testing::testFrame(32, 32, i);
            e.append(f.view(), i);
        }
        e.finish();
        // A finished writer fails at once instead of waiting for an input that never gets ready.
        Raster f = testing::testFrame(32, 32, 0);
        EXPECT_THROW(e.append(f.view(), 15), Failure);
    }
    auto info = MediaProbe::probe(dir / "clip.mov");
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->hasVideo);
    EXPECT_FALSE(info->hasAudio);
    EXPECT_DOUBLE_EQ(info->durationSec, 1.5);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace klipo
