/*
 * Builds the gallery's cards once and answers lookups about formations. Motion cards take their
 * duration and their flat or spatial kind from expanding the preset, while formation cards take
 * theirs from a fixed table. That table also feeds the duration and count lookups that the preview
 * builder uses, so a card and its preview start from the same row.
 */
#include "editor/domain/gallery/PresetGalleryCatalog.hpp"

#include <array>

#include "core/choreography/DeviceChoreographyExpander.hpp"
#include "core/choreography/DeviceMotionExpander.hpp"
#include "core/choreography/DeviceMotionReferenceCatalog.hpp"
#include "core/support/Text.hpp"

namespace klipo {

namespace {

// The elementCount is shown on the card, while previewCount goes into the preview's expansion. The
// two may differ: uiBurst has 5 on its card and 4 in its preview.
struct FormationRow {
    DeviceChoreographyPreset formation;
    std::string_view description;
    double durationSec;
    std::int64_t elementCount;
    std::int64_t previewCount;
    PresetGalleryItem::Dimension dimension;
};

using D = PresetGalleryItem::Dimension;
using F = DeviceChoreographyPreset;
// Row order is the order of the formation cards. The array size is fixed at 9, so a new row needs
// a new size, and the first row is also the fallback of the lookup below.
constexpr std::array<FormationRow, 9> formationRows = {{
    {F::fanDeck, "Fan deck — one phone becomes a feature spread", 2.8, 4, 4, D::spatial},
    {F::uiBurst, "UI burst — screen cards escape and return", 3.2, 5, 4, D::spatial},
    {F::orbitCarousel, "Orbit carousel — rotating device formation", 4.0, 5, 5, D::spatial},
    {F::colorwayDomino, "Colorway domino — staggered lineup flips", 3.2, 5, 5, D::spatial},
    {F::ecosystemHandoff, "Ecosystem handoff — relay across devices", 3.6, 3, 3, D::spatial},
    {F::infiniteTunnel, "Infinite tunnel — repeated screen fly-through", 3.2, 6, 6, D::spatial},
    {F::screenCascade, "Screen cascade — flat editorial stack", 2.8, 4, 4, D::flat},
    {F::splitFocus, "Split focus — flat lineup with one hero", 2.6, 3, 3, D::flat},
    {F::depthWave, "Depth wave — focus ripples across devices", 3.6, 5, 5, D::spatial},
}};

const FormationRow& row(DeviceChoreographyPreset formation) {
    for (const auto& r : formationRows)
        if (r.formation == formation) return r;
    // A formation without a row gets the first row, fanDeck, so callers always have a valid
    // reference and never an error.
    return formationRows[0];
}

PresetGalleryItem::Collection collectionOf(DeviceMotionCategory category) {
    switch (category) {
        case DeviceMotionCategory::entrance: return PresetGalleryItem::Collection::entrance;
        case DeviceMotionCategory::exit: return PresetGalleryItem::Collection::exit;
        case DeviceMotionCategory::move: return PresetGalleryItem::Collection::move;
        case DeviceMotionCategory::showcase: return PresetGalleryItem::Collection::showcase;
    }
    // Reached only by a value outside the four cases above; without a default label, a compiler
    // can warn when a new category is left unhandled.
    return PresetGalleryItem::Collection::entrance;
}

PresetGalleryItem motionItem(const DeviceMotionPreset& preset, PresetGalleryItem::Collection collection,
                             std::int64_t accentIndex) {
    // Expanded with default parameters just to read the duration and the 3D flag, so the card
    // follows the motion itself and needs no table row.
    const DeviceMotion motion = DeviceMotionExpander::expand(preset, DeviceMotionParams{});
    PresetGalleryItem item;
    // The prefix keeps motion and formation ids apart. The thumbnail's asset name is derived from
    // this id, so changing it also changes which asset is looked up.
    item.id = "motion." + preset.rawValue();
    item.title = preset.metadata().title;
    item.family = PresetGalleryItem::Family::motion;
    item.collection = collection;
    item.dimension = motion.uses3D ? PresetGalleryItem::Dimension::spatial : PresetGalleryItem::Dimension::flat;
    item.durationSec = motion.sceneDurationSec;
    item.elementCount = 1;
    item.source = preset;
    item.accentIndex = accentIndex;
    return item;
}

}  // namespace

double PresetGalleryCatalog::formationDurationSec(DeviceChoreographyPreset formation) {
    return row(formation).durationSec;
}

std::int64_t PresetGalleryCatalog::formationPreviewCount(DeviceChoreographyPreset formation) {
    return row(formation).previewCount;
}

std::string PresetGalleryCatalog::title(std::string_view description) {
    constexpr std::string_view dash = "\u2014";
    // Empty parts are dropped, so leading dashes lead to the text after them.
    std::string_view rest = description;
    while (rest.starts_with(dash)) rest.remove_prefix(dash.size());
    // A description that is empty or made only of dashes has no text to cut, so it comes back as
    // it was given.
    if (rest.empty()) return std::string(description);
    // Without a dash, find gives npos and the whole text is kept. "Fan deck — one phone becomes a
    // feature spread" is cut to "Fan deck " and trimmed to "Fan deck".
    return Text::trimmed(rest.substr(0, rest.find(dash)));
}

const std::vector<PresetGalleryItem>& PresetGalleryCatalog::all() {
    // A static local is initialised once, even when several threads call at the same time, and the
    // returned reference stays valid between calls.
    static const std::vector<PresetGalleryItem> items = [] {
        std::vector<PresetGalleryItem> out;
        // The size is read before the card is added, so accentIndex is the card's zero-based
        // position in the whole list and runs on through all three groups.
        for (const auto& preset : DeviceMotionPreset::referenceCases())
            out.push_back(motionItem(preset, collectionOf(preset.metadata().category), std::int64_t(out.size())));
        // These go under the original collection whatever their category says.
        for (const auto& preset : DeviceMotionPreset::originalCases())
            out.push_back(motionItem(preset, PresetGalleryItem::Collection::original, std::int64_t(out.size())));
        for (const auto& r : formationRows) {
            PresetGalleryItem item;
            item.id = "formation." + std::string(DeviceChoreographyPresets::rawValue(r.formation));
            item.title = title(r.description);
            item.family = PresetGalleryItem::Family::formation;
            item.collection = PresetGalleryItem::Collection::formation;
            item.dimension = r.dimension;
            item.durationSec = r.durationSec;
            item.elementCount = r.elementCount;
            item.source = r.formation;
            item.accentIndex = std::int64_t(out.size());
            out.push_back(std::move(item));
        }
        return out;
    }();
    return items;
}

}  // namespace klipo
