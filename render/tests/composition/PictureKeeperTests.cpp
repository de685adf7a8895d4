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

ShownPicture pictureOf(const std::string& name) { return {FileStamp{name, std::nullopt, 0}, {}}; }

// A read that kept `bytes` of pixels.
PictureKeeper::Outcome keeping(std::uint64_t bytes) {
    PictureKeeper::Outcome outcome;
    outcome.image = Image::fromRaster(Raster(1, 1));
    outcome.bytes = bytes;
    return outcome;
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
    std::optional<PictureKeeper::Owed> owed = keeper.claim(reader, photo, true).owed;
    ASSERT_TRUE(owed);
    PictureKeeper::Claim waiting = keeper.claim(waiter, photo, true);
    EXPECT_FALSE(waiting.owed) << "read twice at once";
    owed.reset();
    ASSERT_TRUE(ready(waiting.future)) << "those waiting wait for ever";
    EXPECT_EQ(waiting.future.get().kind, Kind::stopped);

    PictureKeeper::Claim again = keeper.claim(waiter, photo, true);
    ASSERT_TRUE(again.owed) << "nobody owes the read";
    std::vector<PictureKeeper::Owed> reads;
    reads.push_back(std::move(*again.owed));
    keeper.settle(reads, {keeping(400)});
    ASSERT_TRUE(ready(again.future));
    EXPECT_EQ(again.future.get().kind, Kind::read);
    EXPECT_EQ(keeper.keptBytes(), 400u);
}

}  // namespace
}  // namespace klipo
