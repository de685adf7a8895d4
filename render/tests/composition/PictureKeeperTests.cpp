#include "render/composition/PictureKeeper.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace klipo {
namespace {

using Kind = PictureKeeper::Outcome::Kind;

ShownPicture pictureOf(const std::string& name, double height = 0) {
    ShownPicture picture{FileStamp{name, std::nullopt, 0}, {}};
    if (height > 0) picture.showing.size = ImageFile::DrawSize{0, height};
    return picture;
}

// A read that kept `bytes` of pixels.
PictureKeeper::Outcome keeping(std::uint64_t bytes) {
    PictureKeeper::Outcome outcome;
    outcome.image = Image::fromRaster(Raster(1, 1));
    outcome.bytes = bytes;
    return outcome;
}

void settle(PictureKeeper& keeper, PictureKeeper::Owed owed, PictureKeeper::Outcome outcome) {
    std::vector<PictureKeeper::Owed> reads;
    reads.push_back(std::move(owed));
    keeper.settle(reads, {std::move(outcome)});
}

bool ready(const PictureKeeper::Future& future) {
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Those waiting for a picture wait on the read its first asker owes: one
// dropped unsettled (something threw between the lookup and the read's
// hand-over) lets them go, and the next asker reads it.
TEST(PictureKeeper, AReadOwedAndDroppedUnsettledLetsThoseWaitingReadItThemselves) {
    PictureKeeper keeper(1000);
    const PictureKeeper::HolderID reader = keeper.join(), waiter = keeper.join();
    const ShownPicture photo = pictureOf("photo.jpg");
    std::optional<PictureKeeper::Owed> owed = keeper.lookUp(reader, photo, true).owed;
    ASSERT_TRUE(owed);
    PictureKeeper::Lookup waiting = keeper.lookUp(waiter, photo, true);
    EXPECT_FALSE(waiting.owed) << "read twice at once";
    owed.reset();
    ASSERT_TRUE(ready(waiting.future)) << "those waiting wait for ever";
    EXPECT_EQ(waiting.future.get().kind, Kind::stopped);

    PictureKeeper::Lookup again = keeper.lookUp(waiter, photo, true);
    ASSERT_TRUE(again.owed) << "nobody owes the read";
    settle(keeper, std::move(*again.owed), keeping(400));
    ASSERT_TRUE(ready(again.future));
    EXPECT_EQ(again.future.get().kind, Kind::read);
    EXPECT_EQ(keeper.keptBytes(), 400u);
}

// Each way a picture is shown is a picture of its own, so a session of
// edits that resize a layer asks for one after another. Those let go, or
// found changed, that no holder pins, reads or wants any more are forgotten,
// not only their pixels; one a holder still wants is remembered.
TEST(PictureKeeper, PicturesLetGoThatNothingPinsReadsOrWantsAreForgotten) {
    PictureKeeper keeper(1000);
    const PictureKeeper::HolderID holder = keeper.join();
    keeper.want(holder, {{pictureOf("photo.jpg", 1), 60}});
    for (int height = 1; height <= 40; ++height) {
        keeper.beginFrame(holder);
        for (const char* name : {"photo.jpg", "changed.jpg"}) {
            PictureKeeper::Lookup lookup = keeper.lookUp(holder, pictureOf(name, height), true);
            ASSERT_TRUE(lookup.owed);
            PictureKeeper::Outcome outcome = keeping(400);
            if (name == std::string("changed.jpg")) outcome = {Kind::changed, std::nullopt, 0};
            settle(keeper, std::move(*lookup.owed), std::move(outcome));
        }
        keeper.endFrame(holder);
    }
    EXPECT_EQ(keeper.keptBytes(), 800u);
    // The two kept (one of them the last frame's), the changed one the last
    // frame drew, and the one wanted.
    EXPECT_EQ(keeper.picturesKnown(), 4u);
    keeper.want(holder, {});
    EXPECT_EQ(keeper.picturesKnown(), 3u);
}

// What a holder wants: `names` shown a quarter of a second apart from now.
std::vector<PictureKeeper::Want> shownFromNow(std::initializer_list<const char*> names) {
    std::vector<PictureKeeper::Want> wants;
    for (const char* name : names) wants.push_back({pictureOf(name), 0.25 * double(wants.size())});
    return wants;
}

// Reads ahead as a composition does, each read keeping 400 bytes: the names
// read, in order, and the bytes held while they were under way.
struct ReadsAhead {
    std::vector<std::string> read;
    std::uint64_t mostHeld = 0;
};
ReadsAhead readAhead(PictureKeeper& keeper, PictureKeeper::HolderID holder) {
    ReadsAhead ahead;
    for (;;) {
        std::vector<PictureKeeper::Owed> owed = keeper.admit(holder, 8, 3);
        if (owed.empty()) return ahead;
        ahead.mostHeld = std::max(ahead.mostHeld, keeper.heldBytes());
        std::vector<PictureKeeper::Outcome> outcomes;
        for (const PictureKeeper::Owed& o : owed) {
            ahead.read.push_back(o.picture().read.path.string());
            outcomes.push_back(keeping(400));
        }
        keeper.settle(owed, std::move(outcomes));
    }
}

// Frames that come late, a seek, and play ending where it began all leave
// the pictures kept for the frames before unwanted. A read ahead is let in
// only once the pictures that go for it (unwanted, or wanted later) have
// gone: the pictures kept and the reads under way never hold more than the
// budget between them, however far the holder jumps.
TEST(PictureKeeper, AReadAheadIsLetInOnlyOnceThePicturesThatGoForItHaveGone) {
    PictureKeeper keeper(1000);
    const PictureKeeper::HolderID holder = keeper.join();
    struct Step {
        std::vector<PictureKeeper::Want> wants;
        std::vector<std::string> read;  // ahead, nearest first, as far as they fit
    };
    const Step steps[] = {
        {shownFromNow({"a", "b", "c", "d"}), {"a", "b"}},
        {shownFromNow({"b", "c", "d", "e"}), {"c"}},
        // Late: the frames of b to f went by unseen.
        {shownFromNow({"g", "h", "i", "j"}), {"g", "h"}},
        // Play ended and starts again.
        {shownFromNow({"a", "b", "c", "d"}), {"a", "b"}},
    };
    for (const Step& step : steps) {
        keeper.want(holder, step.wants);
        const ReadsAhead ahead = readAhead(keeper, holder);
        EXPECT_EQ(ahead.read, step.read);
        EXPECT_LE(ahead.mostHeld, 1000u) << "read ahead beside pictures kept but no longer wanted";
        EXPECT_LE(keeper.keptBytes(), 1000u);
    }
}

// A frame's read goes ahead whatever the budget, and the pictures wanted
// furthest away go before it takes its memory; those the frames pin stay,
// however many.
TEST(PictureKeeper, AFramesReadGoesAheadAndWhatIsWantedLaterGoesFirst) {
    PictureKeeper keeper(1000);
    const PictureKeeper::HolderID holder = keeper.join();
    keeper.want(holder, shownFromNow({"a", "b", "c"}));
    ASSERT_EQ(readAhead(keeper, holder).read, (std::vector<std::string>{"a", "b"}));

    keeper.beginFrame(holder);
    std::optional<PictureKeeper::Owed> x = keeper.lookUp(holder, pictureOf("x"), true).owed;
    ASSERT_TRUE(x);
    EXPECT_EQ(keeper.heldBytes(), 800u) << "b, wanted later than a, was kept beside the frame's read";
    EXPECT_FALSE(keeper.lookUp(holder, pictureOf("a"), true).owed) << "a, wanted sooner, went before b";
    settle(keeper, std::move(*x), keeping(400));

    for (const char* name : {"y", "z"}) {
        std::optional<PictureKeeper::Owed> owed = keeper.lookUp(holder, pictureOf(name), true).owed;
        ASSERT_TRUE(owed) << name;
        settle(keeper, std::move(*owed), keeping(400));
    }
    EXPECT_EQ(keeper.keptBytes(), 1600u) << "a picture the frame draws was let go";
    EXPECT_TRUE(readAhead(keeper, holder).read.empty()) << "read ahead past the frame's pictures";
    keeper.beginFrame(holder);
    keeper.endFrame(holder);
    EXPECT_LE(keeper.heldBytes(), 1000u);
}

// A picture decoded whole and kept smaller held far more while it was read
// than it keeps: reads are let in for what the reads of pictures held.
TEST(PictureKeeper, ReadsAreLetInForWhatTheirDecodesHeld) {
    PictureKeeper keeper(1000);
    const PictureKeeper::HolderID holder = keeper.join();
    keeper.want(holder, shownFromNow({"a", "b", "c", "d", "e", "f"}));
    auto readKeeping100OfEach400Held = [&] {
        std::vector<PictureKeeper::Owed> owed = keeper.admit(holder, 8, 3);
        std::vector<std::string> read;
        std::vector<PictureKeeper::Outcome> outcomes;
        for (const PictureKeeper::Owed& o : owed) {
            read.push_back(o.picture().read.path.string());
            outcomes.push_back(keeping(100));
            outcomes.back().decodeBytes = 400;
        }
        EXPECT_LE(keeper.heldBytes(), 1000u);
        keeper.settle(owed, std::move(outcomes));
        return read;
    };
    EXPECT_EQ(readKeeping100OfEach400Held(), (std::vector<std::string>{"a"}));
    EXPECT_EQ(readKeeping100OfEach400Held(), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(keeper.keptBytes(), 300u);
}

// A picture let go still takes its memory while a frame waiting to be
// painted, or a layer, holds it: a read ahead waits until it has gone.
TEST(PictureKeeper, APictureLetGoCountsWhileAFrameStillHoldsIt) {
    PictureKeeper keeper(1000);
    const PictureKeeper::HolderID holder = keeper.join();
    keeper.want(holder, shownFromNow({"a", "b"}));
    ASSERT_EQ(readAhead(keeper, holder).read, (std::vector<std::string>{"a", "b"}));
    keeper.beginFrame(holder);
    std::optional<Image> painting(keeper.lookUp(holder, pictureOf("a"), true).future.get().image.value());
    keeper.endFrame(holder);
    keeper.beginFrame(holder);
    keeper.endFrame(holder);

    keeper.want(holder, shownFromNow({"c", "d"}));
    EXPECT_EQ(readAhead(keeper, holder).read, (std::vector<std::string>{"c"})) << "b went, a is still painted";
    EXPECT_EQ(keeper.heldBytes(), 800u);
    EXPECT_EQ(keeper.keptBytes(), 800u) << "a, still painted, was let go to no end";
    painting.reset();
    EXPECT_EQ(readAhead(keeper, holder).read, (std::vector<std::string>{"d"}));
    EXPECT_LE(keeper.heldBytes(), 800u);
}

// The bytes of a stamp are one version for every holder: the first a holder
// keeps are those every other one is judged by, as long as one that kept
// them is there; then any bytes may be kept again.
TEST(PictureKeeper, TheBytesOfAStampAreOneVersionForEveryHolderWhileOneThatKeptThemIsThere) {
    PictureKeeper keeper(1000);
    const PictureKeeper::HolderID exporting = keeper.join(), preview = keeper.join(), other = keeper.join();
    const FileStamp photo = pictureOf("photo.jpg").read;
    EXPECT_FALSE(keeper.bytesKnown(photo));
    EXPECT_TRUE(keeper.sameBytes(preview, photo, 7, false)) << "bytes refused before any are known";
    EXPECT_FALSE(keeper.bytesKnown(photo)) << "known without being kept";

    EXPECT_TRUE(keeper.sameBytes(exporting, photo, 7, true));
    EXPECT_TRUE(keeper.bytesKnown(photo));
    EXPECT_TRUE(keeper.sameBytes(preview, photo, 7, true));
    for (const bool keep : {false, true}) EXPECT_FALSE(keeper.sameBytes(other, photo, 8, keep)) << keep;
    EXPECT_TRUE(keeper.sameBytes(other, photo, std::nullopt, true)) << "a file not read whole";
    EXPECT_FALSE(keeper.bytesKnown(pictureOf("other.jpg").read));

    keeper.leave(exporting);
    EXPECT_FALSE(keeper.sameBytes(other, photo, 8, false)) << "forgotten while the preview keeps them";
    keeper.leave(preview);
    EXPECT_FALSE(keeper.bytesKnown(photo)) << "kept after every holder that kept them left";
    EXPECT_TRUE(keeper.sameBytes(other, photo, 8, true));
}

}  // namespace
}  // namespace klipo
