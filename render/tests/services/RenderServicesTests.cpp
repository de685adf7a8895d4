/*
 * Checks how the render services are wired into a ServiceContainer. The first test registers
 * everything, then resolves the probe and export keys twice and expects distinct objects of the
 * concrete classes, and runs brand extraction once through its interface. The second registers a
 * fake over the real probe and calls it through the container, so registerAll has to run before
 * the override.
 */
#include "render/services/RenderServices.hpp"

#include <gtest/gtest.h>

#include "render/brand/BrandExtractor.hpp"
#include "render/export/VideoProbe.hpp"
#include "render/reelexport/VideoExport.hpp"
#include "render/tests/support/MediaTestSupport.hpp"

namespace klipo {
namespace {

TEST(RenderServices, EachResolutionMakesANewImplementationBehindItsInterface) {
    ServiceContainer container;
    RenderServices::registerAll(container);
    std::shared_ptr<VideoProbeService> a = container.resolve(RenderServices::videoProbeService);
    std::shared_ptr<VideoProbeService> b = container.resolve(RenderServices::videoProbeService);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    EXPECT_TRUE(dynamic_cast<VideoProbeServiceImpl*>(a.get()));

    std::shared_ptr<BrandExtractionService> brand = container.resolve(RenderServices::brandExtractionService);
    ASSERT_TRUE(brand);
    std::filesystem::path dir = testing::freshFolder("services");
    // The folder was created empty a line earlier, so extraction finds no colour source and has to
    // come back with the neutral accent.
    EXPECT_EQ(brand->extract(dir).brand.accent, BrandExtractor::neutralAccent);
    std::filesystem::remove_all(dir);

    EXPECT_EQ(RenderServices::brandExtractionService.name, "brandExtractionService");
    EXPECT_EQ(RenderServices::videoProbeService.name, "videoProbeService");
    EXPECT_EQ(RenderServices::videoExportService.name, "videoExportService");
    std::shared_ptr<VideoExportService> exportA = container.resolve(RenderServices::videoExportService);
    std::shared_ptr<VideoExportService> exportB = container.resolve(RenderServices::videoExportService);
    ASSERT_TRUE(exportA && exportB);
    EXPECT_NE(exportA.get(), exportB.get());
    EXPECT_TRUE(dynamic_cast<VideoExportServiceImpl*>(exportA.get()));
}

TEST(RenderServices, ATestDoubleReplacesARegistration) {
    struct FakeProbe : VideoProbeService {
        VideoProbe probe(const std::filesystem::path&, double scanLimit) const override {
            VideoProbe p;
            p.syncSeconds = scanLimit;
            return p;
        }
    };
    ServiceContainer container;
    RenderServices::registerAll(container);
    // Adding under a key that registerAll has already filled must replace the earlier factory, not
    // sit beside it.
    container.add(RenderServices::videoProbeService, [] { return std::make_shared<FakeProbe>(); });
    // The call leaves out scanLimit, so the default declared on VideoProbeService applies. The
    // fake echoes it in syncSeconds, which pins that default at 4.0.
    EXPECT_EQ(container.resolve(RenderServices::videoProbeService)->probe("raw.mov").syncSeconds, 4.0);
}

}  // namespace
}  // namespace klipo
