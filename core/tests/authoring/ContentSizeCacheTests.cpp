/*
 * Fixes the text keys under which layer sizes are cached and the rule that a key is measured once.
 * A signature joins the frame size to the layer fields that affect the measurement, so layers with
 * equal signatures share an entry. The measuring closure runs only when its key is missing, and a
 * full cache is emptied before a new key goes in.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/authoring/ContentSizeCache.hpp"
#include "core/authoring/SceneAuthoring.hpp"

namespace klipo {
namespace {

CompositionLayer layerOf(ContentKind kind) {
    CompositionLayer layer;
    layer.content = ContentKinds::defaultContent(kind);
    return layer;
}

// The frame rate is not part of the key. Device, video and fill add no fields and so share one
// signature. A missing image height is written as "nil", a missing font as an empty part.
TEST(ContentSizeCache, SignaturesNameWhatTheMeasurementReads) {
    const CompositionOutput output{1920, 1080, 60};
    CompositionLayer image = layerOf(ContentKind::image);
    image.content.asImage()->path = "a.png";
    CompositionLayer sized = image;
    sized.content.asImage()->heightFraction = 0.5;
    CompositionLayer text = layerOf(ContentKind::text);
    text.content.asText()->font = "Inter";
    struct Case {
        CompositionLayer layer;
        std::string signature;
    } cases[] = {
        {layerOf(ContentKind::shape), "1920x1080|s|0.3|0.3"},
        {layerOf(ContentKind::device), "1920x1080|z"},
        {layerOf(ContentKind::video), "1920x1080|z"},
        {layerOf(ContentKind::fill), "1920x1080|z"},
        {image, "1920x1080|i|a.png|nil"},
        {sized, "1920x1080|i|a.png|0.5"},
        {layerOf(ContentKind::text), "1920x1080|t|New text|0.045||semibold|0.82||0.0"},
        {text, "1920x1080|t|New text|0.045|Inter|semibold|0.82||0.0"},
    };
    for (const Case& c : cases) EXPECT_EQ(ContentSizeCache::sizeSignature(c.layer, output), c.signature);
}

TEST(ContentSizeCache, MeasuresEachSignatureOnceAndEmptiesWhenFull) {
    ContentSizeCache::Sizes cache;
    int measured = 0;
    const auto measure = [&] {
        ++measured;
        return LogicalSize{576, 324};
    };
    EXPECT_EQ(ContentSizeCache::size(cache, "a", measure), (LogicalSize{576, 324}));
    // Would return 1 × 1 if the closure ran, so the old size proves a hit.
    EXPECT_EQ(ContentSizeCache::size(cache, "a", [] { return LogicalSize{1, 1}; }), (LogicalSize{576, 324}));
    EXPECT_EQ(measured, 1);
    // Together with "a" these keys fill the cache exactly; the next unknown key then leaves itself
    // as the only entry.
    for (std::size_t i = 1; i < ContentSizeCache::capacity; ++i) ContentSizeCache::size(cache, std::to_string(i), measure);
    EXPECT_EQ(cache.size(), 257u);
    ContentSizeCache::size(cache, "a", measure);  // known: no measurement, nothing dropped
    EXPECT_EQ(cache.size(), 257u);
    ContentSizeCache::size(cache, "new", measure);
    EXPECT_EQ(cache.size(), 1u);
}

}  // namespace
}  // namespace klipo
