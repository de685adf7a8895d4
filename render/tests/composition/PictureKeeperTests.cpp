#include "render/composition/PictureKeeper.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace klipo
