#include <gtest/gtest.h>

#include <cstdint>

#include "editor/domain/gallery/PresetGalleryCatalog.hpp"
#include "render/assets/ResourceLocator.hpp"
#include "render/image/ImageFile.hpp"

namespace klipo {
namespace {

// The picture is clear around the phone, so the card's own gradient shows;
// one that is clear everywhere shows no phone at all.
bool showsAPhone(const Raster& raster) {
    const ConstRasterView view = raster.view();
    for (int y = 0; y < view.height; ++y)
        for (int x = 0; x < view.width; ++x) {
            const std::uint32_t p = view.row(y)[x];
            if ((p >> 24) > 40) return true;
        }
    return false;
}

TEST(PresetGalleryThumbnails, EveryCardFindsADecodablePictureOfItsPhone) {
    for (const auto& item : PresetGalleryCatalog::all()) {
        SCOPED_TRACE(item.id);
        const auto file = ResourceLocator::find("gallery/" + item.thumbnailAssetName() + ".png");
        ASSERT_TRUE(file.has_value());
        const auto raster = ImageFile::readRaster(*file);
        ASSERT_TRUE(raster.has_value());
        // The card's picture area is 214 high and the demonstration 9 : 16.
        EXPECT_EQ(raster->height, 214);
        EXPECT_EQ(raster->width, 120);
        EXPECT_TRUE(showsAPhone(*raster));
    }
}

}  // namespace
}  // namespace klipo
