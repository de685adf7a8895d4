/*
 * Checks the gallery catalog against the motion and formation presets it is built from, then the
 * demonstration spec each item produces. The first tests pin order, ids, titles, durations,
 * thumbnail names and raw values. The later ones call previewSpec() and compare its scene with a
 * direct expansion of the same preset, including the 0.6 s lead-in for exits and the 0.6 s hold at
 * the end. Many tests address items by position: 0 to 104 are reference motions, 105 to 110
 * originals and 111 to 119 formations.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/choreography/DeviceChoreographyExpander.hpp"
#include "core/choreography/DeviceMotionExpander.hpp"
#include "core/choreography/DeviceMotionReferenceCatalog.hpp"
#include "core/composition/CompositionTimeline.hpp"
#include "editor/domain/gallery/PresetGalleryCatalog.hpp"

namespace klipo {
namespace {

using Item = PresetGalleryItem;
// Half of this width and height is the 180, 320 centre that the motion test expects for the
// device.
const CompositionOutput galleryOutput{360, 640, 30};

// The sizes are asserted before the loop because its index arithmetic rests on them: 105
// references plus 6 originals put the first formation at 111, and 120 items leave nine formations.
TEST(PresetGalleryCatalog, ListsMotionsThenOriginalsThenFormations) {
    const auto& all = PresetGalleryCatalog::all();
    ASSERT_EQ(all.size(), 120u);
    const auto& references = DeviceMotionPreset::referenceCases();
    const auto& originals = DeviceMotionPreset::originalCases();
    ASSERT_EQ(references.size(), 105u);
    ASSERT_EQ(originals.size(), 6u);
    std::set<std::string> ids;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Item& item = all[i];
        SCOPED_TRACE(item.id);
        EXPECT_EQ(item.accentIndex, std::int64_t(i));
        // insert() reports false for an id already in the set, so a duplicate fails at its second
        // appearance.
        EXPECT_TRUE(ids.insert(item.id).second);
        if (i < 111) {
            // Index 104 is the last reference, 105 becomes originals[0] and 110 becomes
            // originals[5].
            const DeviceMotionPreset& preset = i < 105 ? references[i] : originals[i - 105];
            const DeviceMotion motion = DeviceMotionExpander::expand(preset, {});
            EXPECT_EQ(item.id, "motion." + preset.rawValue());
            EXPECT_EQ(item.title, preset.metadata().title);
            EXPECT_EQ(item.family, Item::Family::motion);
            EXPECT_EQ(item.elementCount, 1);
            // Exact equality of doubles is intended: the catalog's duration has to be the very
            // value that expanding with default parameters gives, not a rounded copy.
            EXPECT_EQ(item.durationSec, motion.sceneDurationSec);
            EXPECT_EQ(item.dimension, motion.uses3D ? Item::Dimension::spatial : Item::Dimension::flat);
            EXPECT_EQ(std::get<DeviceMotionPreset>(item.source), preset);
            EXPECT_EQ(item.authoringName(), preset.rawValue());
        } else {
            const auto formation = DeviceChoreographyPresets::allCases[i - 111];
            EXPECT_EQ(std::get<DeviceChoreographyPreset>(item.source), formation);
            EXPECT_EQ(item.family, Item::Family::formation);
            EXPECT_EQ(item.collection, Item::Collection::formation);
        }
    }
    // Collections follow the categories, then the originals.
    const Item::Collection byCategory[] = {Item::Collection::entrance, Item::Collection::exit, Item::Collection::move,
                                           Item::Collection::showcase};
    // The category's integer value picks the entry of byCategory, so that array must stay in the
    // declaration order of DeviceMotionCategory. Reordering or extending the enum means changing
    // the array too.
    for (std::size_t i = 0; i < 105; ++i)
        EXPECT_EQ(all[i].collection, byCategory[int(references[i].metadata().category)]) << all[i].id;
    for (std::size_t i = 105; i < 111; ++i) EXPECT_EQ(all[i].collection, Item::Collection::original) << all[i].id;
}

// Rows are matched by position, not looked up by id: row k is compared with item 111 + k. A new or
// moved formation therefore needs its row at the same place, and the loop bound of 9 must follow.
TEST(PresetGalleryCatalog, FormationsCarryTheirTable) {
    struct Row {
        const char* id;
        const char* title;
        double durationSec;
        std::int64_t elementCount;
        Item::Dimension dimension;
    };
    const Row rows[] = {
        {"formation.fanDeck", "Fan deck", 2.8, 4, Item::Dimension::spatial},
        {"formation.uiBurst", "UI burst", 3.2, 5, Item::Dimension::spatial},
        {"formation.orbitCarousel", "Orbit carousel", 4.0, 5, Item::Dimension::spatial},
        {"formation.colorwayDomino", "Colorway domino", 3.2, 5, Item::Dimension::spatial},
        {"formation.ecosystemHandoff", "Ecosystem handoff", 3.6, 3, Item::Dimension::spatial},
        {"formation.infiniteTunnel", "Infinite tunnel", 3.2, 6, Item::Dimension::spatial},
        {"formation.screenCascade", "Screen cascade", 2.8, 4, Item::Dimension::flat},
        {"formation.splitFocus", "Split focus", 2.6, 3, Item::Dimension::flat},
        {"formation.depthWave", "Depth wave", 3.6, 5, Item::Dimension::spatial},
    };
    for (std::size_t k = 0; k < 9; ++k) {
        const Item& item = PresetGalleryCatalog::all()[111 + k];
        EXPECT_EQ(item.id, rows[k].id);
        EXPECT_EQ(item.title, rows[k].title);
        EXPECT_EQ(item.durationSec, rows[k].durationSec);
        EXPECT_EQ(item.elementCount, rows[k].elementCount);
        EXPECT_EQ(item.dimension, rows[k].dimension) << item.id;
    }
    const Item& fanDeck = PresetGalleryCatalog::all()[111];
    EXPECT_EQ(fanDeck.authoringName(), "fanDeck");
    // The id "formation.fanDeck" gets the prefix "preset-gallery-" and a hyphen in place of its
    // full stop.
    EXPECT_EQ(fanDeck.thumbnailAssetName(), "preset-gallery-formation-fanDeck");
}

TEST(PresetGalleryCatalog, ThumbnailNamesReplaceEveryFullStop) {
    // A made-up id with three full stops shows that replacement goes on past the first one.
    Item dotted;
    dotted.id = "motion.rise.up.v2";
    EXPECT_EQ(dotted.thumbnailAssetName(), "preset-gallery-motion-rise-up-v2");
    for (const Item& item : PresetGalleryCatalog::all())
        EXPECT_EQ(item.thumbnailAssetName().find('.'), std::string::npos) << item.id;
}

// The title is the first piece between em dashes that is not empty, trimmed. Leading dashes are
// therefore skipped, as in "——Two dashes—then more", which gives "Two dashes". A text without any
// such piece comes back as it is, so a lone dash stays a dash. Trimming also covers the no-break
// space and the em space, not just ASCII blanks and newlines.
TEST(PresetGalleryCatalog, TitleIsTheTrimmedTextBeforeTheEmDash) {
    const std::pair<const char*, const char*> cases[] = {
        {"Fan deck — one phone", "Fan deck"},
        {"  No dash here \n", "No dash here"},
        {"— after a leading dash ", "after a leading dash"},
        {"——Two dashes—then more", "Two dashes"},
        {"", ""},
        {"—", "—"},
        {"\u00A0Spaced\u2003— x", "Spaced"},
    };
    for (const auto& [text, title] : cases) EXPECT_EQ(PresetGalleryCatalog::title(text), title) << text;
}

TEST(PresetGalleryCatalog, RawValuesConvertBothWays) {
    // The same text as the gallery's "Showcases" filter, which admits by raw value.
    EXPECT_EQ(rawValue(Item::Collection::showcase), "Showcases");
    EXPECT_EQ(rawValue(Item::Collection::move), "In-Scene Moves");
    EXPECT_EQ(rawValue(Item::Collection::original), "Klipo Originals");
    EXPECT_EQ(rawValue(Item::Family::motion), "Single Device");
    EXPECT_EQ(rawValue(Item::Dimension::spatial), "3D");
    EXPECT_EQ(enumFromName<Item::Collection>("Exits"), Item::Collection::exit);
    // Lookup needs the exact raw value: "Showcase" lacks the final s and "2d" has the wrong case,
    // so both give no value rather than the nearest match.
    EXPECT_EQ(enumFromName<Item::Collection>("Showcase"), std::nullopt);
    EXPECT_EQ(enumFromName<Item::Family>("Formation"), Item::Family::formation);
    EXPECT_EQ(enumFromName<Item::Dimension>("2d"), std::nullopt);
}

// A motion's scene lasts its own duration plus 0.6 s of hold, and exits get another 0.6 s in
// front. A 2 s entrance thus makes a 2.6 s scene, a 2 s exit a 3.2 s one.
TEST(PresetGalleryItemPreview, MotionDemonstrationsLeadInOnExitsAndHoldTheEnd) {
    int exits = 0;
    for (const Item& item : PresetGalleryCatalog::all()) {
        const auto* preset = std::get_if<DeviceMotionPreset>(&item.source);
        // Formations hold the other alternative of source, so get_if returns null and they are
        // left to their own test.
        if (!preset) continue;
        SCOPED_TRACE(item.id);
        const bool exit = preset->metadata().category == DeviceMotionCategory::exit;
        // Adds one for an exit and nothing otherwise; the check after the loop then proves that
        // the lead-in case was really exercised.
        exits += exit;
        const double leadIn = exit ? 0.6 : 0;
        const CompositionSpec spec = item.previewSpec("artwork.jpg", galleryOutput);
        ASSERT_EQ(spec.scenes.size(), 1u);
        const CompositionScene& scene = spec.scenes[0];
        EXPECT_EQ(scene.id, preset->rawValue());
        // The sum is compared with a tolerance because adding the lead-in and hold may round
        // differently from the code under test.
        EXPECT_NEAR(scene.durationSec, item.durationSec + leadIn + 0.6, 1e-9);
        EXPECT_EQ(spec.output, galleryOutput);
        EXPECT_EQ(spec.background, BackgroundFill::gradient(Item::galleryGradient()));
        const CompositionLayer& layer = scene.layers[0];
        EXPECT_EQ(layer.id, "preview-device");
        EXPECT_EQ(layer.position, (PixelPoint{180, 320}));
        ASSERT_TRUE(layer.content.asDevice());
        EXPECT_EQ(layer.content.asDevice()->screen, ScreenSource::still("artwork.jpg"));
        // The motion itself is the one the catalog's parameters make,
        // started after the lead-in.
        const DeviceMotionParams params(std::nullopt, 1, DeviceMotionDirection::forward, 0, 0, leadIn);
        CompositionSpec expected = DeviceMotionExpander::expand(*preset, params).previewSpec("artwork.jpg", galleryOutput);
        EXPECT_EQ(layer.tracks, expected.scenes[0].layers[0].tracks);
        EXPECT_EQ(layer.content, expected.scenes[0].layers[0].content);
    }
    EXPECT_GT(exits, 0);
}

TEST(PresetGalleryItemPreview, ExitMotionStaysAtRestForTheLeadIn) {
    for (const Item& item : PresetGalleryCatalog::all()) {
        const auto* preset = std::get_if<DeviceMotionPreset>(&item.source);
        if (!preset || preset->metadata().category != DeviceMotionCategory::exit) continue;
        // The layer is copied because previewSpec() returns a temporary; a reference to an element
        // inside it would dangle after this statement.
        const CompositionLayer layer = item.previewSpec("a.png", galleryOutput).scenes[0].layers[0];
        const CompositionLayer atOnce =
            DeviceMotionExpander::expand(*preset, {}).previewSpec("a.png", galleryOutput).scenes[0].layers[0];
        // Every keyframe of the demonstration is the undelayed one 0.6 s later.
        ASSERT_EQ(layer.tracks.size(), atOnce.tracks.size()) << item.id;
        // Equal track counts were asserted above, so one index serves both lists. The check is on
        // the last keyframe of each track: one at 1.5 s without the lead-in must sit at 2.1 s with
        // it.
        for (std::size_t t = 0; t < layer.tracks.size(); ++t) {
            const auto& delayed = layer.tracks[t].keyframes;
            const auto& original = atOnce.tracks[t].keyframes;
            // Calling back() on an empty list is undefined, so the test stops here instead.
            ASSERT_FALSE(delayed.empty());
            EXPECT_NEAR(delayed.back().t, original.back().t + 0.6, 1e-9) << item.id;
        }
        // Turns the optional 3D scene into a pointer that is null when there is none, so a motion
        // without 3D skips the pose check.
        const auto* scene3D = layer.content.asDevice()->scene3D ? &*layer.content.asDevice()->scene3D : nullptr;
        if (scene3D && !scene3D->poseTrack.empty()) {
            // The first pose may not come before the lead-in is over; the small slack absorbs
            // rounding.
            EXPECT_GE(scene3D->poseTrack.front().tSec, 0.6 - 1e-9) << item.id;
        }
    }
}

TEST(PresetGalleryItemPreview, FormationDemonstrationsUseTheirFormation) {
    for (std::size_t k = 0; k < 9; ++k) {
        const Item& item = PresetGalleryCatalog::all()[111 + k];
        const auto formation = std::get<DeviceChoreographyPreset>(item.source);
        SCOPED_TRACE(item.id);
        const CompositionSpec spec = item.previewSpec("art.png", galleryOutput);
        ASSERT_EQ(spec.scenes.size(), 1u);
        const CompositionScene& scene = spec.scenes[0];
        EXPECT_EQ(scene.id, std::string(DeviceChoreographyPresets::rawValue(formation)));
        EXPECT_EQ(spec.background, BackgroundFill::gradient(Item::galleryGradient()));
        EXPECT_EQ(spec.output, galleryOutput);
        EXPECT_FALSE(spec.audio);
        EXPECT_EQ(scene.transition, std::nullopt);
        // The layers are the formation's, and the scene holds it plus 0.6 s.
        ASSERT_FALSE(scene.layers.empty());
        // A formation may contain layers that are not devices, so phones are counted separately
        // and only they must show the artwork.
        int phones = 0;
        for (const auto& layer : scene.layers) {
            if (const auto* device = layer.content.asDevice()) {
                ++phones;
                EXPECT_EQ(device->screen, ScreenSource::still("art.png"));
            }
        }
        EXPECT_GT(phones, 0);
        // This is a lower bound, not an equality: the fan deck's 2.8 s must give at least 3.4 s,
        // but a longer scene passes.
        const double longest = CompositionTimeline(spec).totalSec();
        EXPECT_GE(longest, item.durationSec + 0.6 - 1e-9);
    }
    // Formations with a count of their own show that many phones.
    const CompositionSpec tunnel = PresetGalleryCatalog::all()[111 + 5].previewSpec("a.png", galleryOutput);
    // The preview count is separate from the item's element count. They agree at 6 for
    // infiniteTunnel, but uiBurst previews with 4 while its table row lists 5 elements.
    EXPECT_EQ(PresetGalleryCatalog::formationPreviewCount(DeviceChoreographyPreset::infiniteTunnel), 6);
    EXPECT_EQ(PresetGalleryCatalog::formationPreviewCount(DeviceChoreographyPreset::uiBurst), 4);
    EXPECT_FALSE(tunnel.scenes[0].layers.empty());
}

// formationScene() takes the expansion as an optional. Without one, the scene falls back to the
// source layer alone and the catalog's duration, here 4.0 + 0.6 = 4.6 s.
TEST(PresetGalleryItemPreview, FormationThatExpandsToNothingPlaysItsSourcePhone) {
    const CompositionLayer source = [] {
        CompositionLayer layer;
        layer.id = "preview-source";
        layer.content.value = DeviceContent{};
        return layer;
    }();
    const CompositionScene scene =
        Item::formationScene(DeviceChoreographyPreset::orbitCarousel, source, std::nullopt);
    EXPECT_EQ(scene.id, "orbitCarousel");
    ASSERT_EQ(scene.layers.size(), 1u);
    EXPECT_EQ(scene.layers[0], source);
    EXPECT_NEAR(scene.durationSec, 4.0 + 0.6, 1e-12);

    // With an expansion, its layers and its own duration win: 3.3 + 0.6 = 3.9 s, although the fan
    // deck is listed at 2.8 s, which would give 3.4 s.
    DeviceChoreography made;
    made.layers = {source, source};
    made.durationSec = 3.3;
    const CompositionScene expanded = Item::formationScene(DeviceChoreographyPreset::fanDeck, source, made);
    EXPECT_EQ(expanded.layers.size(), 2u);
    EXPECT_NEAR(expanded.durationSec, 3.9, 1e-12);
}

}  // namespace
}  // namespace klipo
