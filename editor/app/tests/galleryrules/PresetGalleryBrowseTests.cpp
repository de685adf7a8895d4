/*
 * Checks the gallery's rules without a window: which presets a filter and a query let through, how
 * an item is put into words, and where the grid places its cards. The filter tests run over the
 * real catalog, and most text tests over items made by itemWith(). filteredItems() gives back
 * pointers into the list it was handed, so the tests compare addresses to prove both identity and
 * order. The layout tests need just a width and a number of cards, and their expected values can
 * be worked out by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "editor/domain/gallery/PresetGalleryCatalog.hpp"
#include "editor/app/galleryrules/PresetGalleryFilter.hpp"
#include "editor/app/galleryrules/PresetGalleryGridLayout.hpp"
#include "editor/app/galleryrules/PresetGalleryTexts.hpp"

namespace klipo {
namespace {

using Item = PresetGalleryItem;
using Filter = PresetGalleryFilter;

// Tests compare addresses from separate calls, which works because all() gives the same list each
// time.
const std::vector<Item>& catalog() { return PresetGalleryCatalog::all(); }

TEST(PresetGalleryFilter, AllShowsTheCatalogInOrder) {
    const auto shown = filteredItems(catalog(), Filter::all, "");
    ASSERT_EQ(shown.size(), catalog().size());
    // Compares addresses, so a copy of the right preset would not pass.
    for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], &catalog()[i]);
    EXPECT_EQ(count(catalog(), Filter::all), std::int64_t(catalog().size()));
}

TEST(PresetGalleryFilter, EachRowShowsExactlyItsCollection) {
    std::int64_t total = 0;
    for (Filter filter : PresetGalleryFilters::allCases) {
        if (filter == Filter::all) continue;
        const auto shown = filteredItems(catalog(), filter, "");
        EXPECT_GT(shown.size(), 0u) << PresetGalleryFilters::rawValue(filter);
        EXPECT_EQ(std::int64_t(shown.size()), count(catalog(), filter));
        // Collection and filter are separate enums, tied together by equal raw values. Renaming
        // one without the other breaks this.
        for (const auto* item : shown) EXPECT_EQ(rawValue(item->collection), PresetGalleryFilters::rawValue(filter));
        total += count(catalog(), filter);
    }
    // Together with the loop above, this shows that no preset falls outside the rows: the six or
    // so partial counts must add up to the catalog, with the row for everything left out.
    EXPECT_EQ(total, std::int64_t(catalog().size()));
    EXPECT_EQ(count(catalog(), Filter::formation), 9);
    EXPECT_EQ(count(catalog(), Filter::original), 6);
}

TEST(PresetGalleryFilter, RowsInOrderWithTheirLabelsAndSymbols) {
    const std::pair<const char*, const char*> rows[] = {
        {"All Presets", "square.grid.2x2"}, {"Entrances", "arrow.down.to.line.compact"},
        {"Exits", "arrow.up.right"},        {"In-Scene Moves", "move.3d"},
        {"Showcases", "sparkles"},          {"Klipo Originals", "wand.and.stars"},
        {"Formations", "rectangle.3.group"},
    };
    // The loop runs over allCases and indexes rows, so a new filter needs its entry in rows, at
    // the same position.
    for (std::size_t i = 0; i < PresetGalleryFilters::allCases.size(); ++i) {
        EXPECT_EQ(PresetGalleryFilters::rawValue(PresetGalleryFilters::allCases[i]), rows[i].first);
        EXPECT_EQ(PresetGalleryFilters::symbol(PresetGalleryFilters::allCases[i]), rows[i].second);
    }
}

TEST(PresetGalleryFilter, SearchTrimsIgnoresCaseAndLooksAtTheAuthoringName) {
    const auto fanDeck = std::find_if(catalog().begin(), catalog().end(),
                                      [](const Item& item) { return item.authoringName() == "fanDeck"; });
    // Must stop the test here, since the iterator is dereferenced in the loop below.
    ASSERT_NE(fanDeck, catalog().end());
    struct Case {
        const char* query;
        Filter filter;
        bool findsFanDeck;
        bool everything;  // the filter's whole list
    };
    // Blank queries, line breaks and tabs included, give the filter's whole list. A name that
    // matches is still hidden by the wrong filter, as "fandeck" under the entrances shows.
    const Case cases[] = {
        {"", Filter::all, true, true},
        {"   ", Filter::all, true, true},
        {" \n\t", Filter::formation, true, true},
        {"FANDECK", Filter::all, true, false},
        {"  fandeck  ", Filter::formation, true, false},
        {"fandeck", Filter::entrance, false, false},
        {"formation.fanDeck", Filter::all, false, false},  // ids are not searched
        {"zzzz-nothing", Filter::all, false, false},
    };
    for (const auto& c : cases) {
        const auto shown = filteredItems(catalog(), c.filter, c.query);
        const bool found = std::find(shown.begin(), shown.end(), &*fanDeck) != shown.end();
        EXPECT_EQ(found, c.findsFanDeck) << c.query;
        // A query with text in it must leave strictly fewer presets than the filter alone, even
        // when it finds fanDeck.
        if (c.everything) EXPECT_EQ(std::int64_t(shown.size()), count(catalog(), c.filter)) << c.query;
        else EXPECT_LT(std::int64_t(shown.size()), count(catalog(), c.filter)) << c.query;
    }
}

TEST(PresetGalleryFilter, SearchMatchesTitlesInCatalogOrder) {
    const auto shown = filteredItems(catalog(), Filter::all, "rise");
    ASSERT_FALSE(shown.empty());
    for (const auto* item : shown) {
        std::string title = item->title, name = item->authoringName();
        // Lowers both strings, as the search ignores case; a match in either one is enough.
        for (auto* s : {&title, &name}) std::transform(s->begin(), s->end(), s->begin(), ::tolower);
        EXPECT_TRUE(title.find("rise") != std::string::npos || name.find("rise") != std::string::npos) << item->id;
    }
    // These are pointers into one vector, so rising addresses mean catalog order.
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
}

// A copy of the catalog's first preset with three fields replaced. The rest, title and collection
// included, is whatever that preset has, so a test must set any other field it checks.
Item itemWith(double duration, std::int64_t elements, Item::Dimension dimension = Item::Dimension::flat) {
    Item item = catalog().front();
    item.durationSec = duration;
    item.elementCount = elements;
    item.dimension = dimension;
    return item;
}

TEST(PresetGalleryTexts, MetaLineDurationAndElements) {
    struct Case {
        double duration;
        std::int64_t elements;
        Item::Dimension dimension;
        const char* meta;
    };
    // Exactly one element reads "1 device", while 0 and 9 read "elements". The value 1.25 is exact
    // in binary, and the tie goes to the even digit, giving 1.2 and not 1.3.
    const Case cases[] = {
        {2.0, 1, Item::Dimension::spatial, "2.0s  \u2022  3D  \u2022  1 device"},
        {0.6, 0, Item::Dimension::flat, "0.6s  \u2022  2D  \u2022  0 elements"},
        {1.25, 9, Item::Dimension::flat, "1.2s  \u2022  2D  \u2022  9 elements"},
        {3, 2, Item::Dimension::spatial, "3.0s  \u2022  3D  \u2022  2 elements"},
    };
    for (const auto& c : cases) EXPECT_EQ(PresetGalleryTexts::metaLine(itemWith(c.duration, c.elements, c.dimension)), c.meta);
    EXPECT_EQ(PresetGalleryTexts::duration(3), "3.0s");
    EXPECT_EQ(PresetGalleryTexts::elements(1), "1 device");
}

TEST(PresetGalleryTexts, CollectionLineLabelAndTooltip) {
    // Title and collection are set by hand below, so the expected texts do not hang on the
    // catalog. The collection line is the row's label in capitals.
    Item item = itemWith(1.5, 1);
    item.title = "Rise Up";
    item.collection = Item::Collection::showcase;
    EXPECT_EQ(PresetGalleryTexts::collectionLine(item), "SHOWCASES");
    item.collection = Item::Collection::move;
    EXPECT_EQ(PresetGalleryTexts::collectionLine(item), "IN-SCENE MOVES");
    EXPECT_EQ(PresetGalleryTexts::accessibilityLabel(item), "Rise Up, 1.5s");
    EXPECT_EQ(PresetGalleryTexts::tooltip(item), "Preview Rise Up");
}

TEST(PresetGalleryTexts, AccentPaletteRepeatsAndStaysInRange) {
    // Six colours repeat, and negative indexes wrap upwards: -13 is -3 × 6 + 5, so it gives 5. A
    // plain C++ remainder would give -1 there.
    const std::pair<std::int64_t, std::size_t> cases[] = {{0, 0}, {5, 5}, {6, 0}, {13, 1}, {-1, 5}, {-6, 0}, {-13, 5}};
    for (auto [index, palette] : cases) EXPECT_EQ(PresetGalleryTexts::accentPaletteIndex(index), palette) << index;
    EXPECT_EQ(PresetGalleryTexts::accents[0], (PresetGalleryTexts::RGB{110, 92, 255}));
    EXPECT_EQ(PresetGalleryTexts::accents[1], (PresetGalleryTexts::RGB{8, 124, 250}));
}

TEST(PresetGalleryTexts, DetailPills) {
    // Samples are found by their properties and not by id, so the test survives presets being
    // renamed or reordered.
    const auto formation = std::find_if(catalog().begin(), catalog().end(),
                                        [](const Item& i) { return i.family == Item::Family::formation; });
    const auto spatialMotion = std::find_if(catalog().begin(), catalog().end(), [](const Item& i) {
        return i.family == Item::Family::motion && i.dimension == Item::Dimension::spatial;
    });
    const auto flatMotion = std::find_if(catalog().begin(), catalog().end(), [](const Item& i) {
        return i.family == Item::Family::motion && i.dimension == Item::Dimension::flat;
    });
    ASSERT_NE(formation, catalog().end());
    ASSERT_NE(spatialMotion, catalog().end());
    ASSERT_NE(flatMotion, catalog().end());
    using Pill = PresetGalleryTexts::Pill;
    EXPECT_EQ(PresetGalleryTexts::familyPill(*formation), (Pill{"Formation", "rectangle.3.group"}));
    EXPECT_EQ(PresetGalleryTexts::familyPill(*spatialMotion), (Pill{"Single Device", "iphone"}));
    EXPECT_EQ(PresetGalleryTexts::dimensionPill(*spatialMotion), (Pill{"3D", "rotate.3d"}));
    EXPECT_EQ(PresetGalleryTexts::dimensionPill(*flatMotion), (Pill{"2D", "square.on.square"}));
    // The pill shows the bare number, without the word that elements() adds.
    EXPECT_EQ(PresetGalleryTexts::elementsPill(itemWith(1, 9)), (Pill{"9", "square.stack.3d.up"}));
}

TEST(PresetGalleryGridLayout, ColumnsFitBetweenTheirBounds) {
    struct Case {
        double width;
        std::size_t columns;
    };
    // Available width is the view less 16 on each side; n columns need
    // n × 205 + (n − 1) × 12.
    const Case cases[] = {{100, 1}, {237, 1}, {453, 1}, {454, 2}, {497, 2}, {670, 2}, {671, 3}, {1200, 5}};
    // Two columns need 2 × 205 + 12 = 422, plus 32 for the sides: 454 fits them and 453 does not.
    // Three need 639 + 32 = 671.
    for (const auto& c : cases) {
        const PresetGalleryGridLayout layout(c.width, 120);
        EXPECT_EQ(layout.columns, c.columns) << c.width;
        // Below 32 + 205 = 237 there is still one column, but it has to be narrower than 205, so
        // the bounds are not checked there.
        if (c.width >= 237) {
            EXPECT_GE(layout.columnWidth, 205) << c.width;
            EXPECT_LE(layout.columnWidth, 270) << c.width;
        }
        EXPECT_GE(layout.left, 16);
        // The last column's right edge must leave the 16 on that side free; 1e-9 allows for
        // rounding in the division.
        const auto last = layout.cardRect(layout.columns - 1);
        EXPECT_LE(last.x + last.width, c.width - 16 + 1e-9) << c.width;
    }
    // Too narrow for a second column, too wide for one: at its widest, centred.
    const PresetGalleryGridLayout wide(32 + 400, 3);
    // The 400 available are short of the 422 for two columns. One column stops at 270, and the 130
    // left over is split into 65 on each side.
    EXPECT_EQ(wide.columns, 1u);
    EXPECT_DOUBLE_EQ(wide.columnWidth, 270);
    EXPECT_DOUBLE_EQ(wide.left, 16 + 65);
}

TEST(PresetGalleryGridLayout, RowsHitsAndVisibleRange) {
    const PresetGalleryGridLayout layout(497, 7);  // 2 columns of 226.5
    // (497 − 32 − 12) / 2 = 226.5 for the width. Seven cards in two columns make four rows, the
    // last with a single card.
    EXPECT_EQ(layout.rows, 4u);
    EXPECT_DOUBLE_EQ(layout.contentHeight, 4 * 214 + 3 * 12 + 16);
    // Card 3 is in the second row and second column. A row starts every 214 + 12 = 226.
    EXPECT_EQ(layout.cardRect(3), (PresetGalleryGridLayout::Rect{16 + 226.5 + 12, 226, 226.5, 214}));
    EXPECT_EQ(layout.indexAt(20, 10, 7), 0);
    EXPECT_EQ(layout.indexAt(16 + 226.5 + 5, 10, 7), -1);  // the gap
    // The second row spans 226 to 440, so 439 still hits it, and its first card is number 2.
    EXPECT_EQ(layout.indexAt(20, 226 + 213, 7), 2);
    EXPECT_EQ(layout.indexAt(16 + 226.5 + 20, 3 * 226 + 5, 7), -1);  // past the last card
    using Range = PresetGalleryGridLayout::Range;
    // Ranges are half open and cover whole rows: the first 200 touch just the first row, cards 0
    // and 1.
    EXPECT_EQ(layout.visible(0, 200, 7), (Range{0, 2}));
    const auto gap = layout.visible(214, 12, 7);  // only the gap between rows 0 and 1
    EXPECT_EQ(gap.begin, gap.end);
    // From 100 to 400 touches the rows at 0 and 226 but not the one at 452, so cards 0 to 3.
    EXPECT_EQ(layout.visible(100, 300, 7), (Range{0, 4}));
    // Starts in the row at 452 and runs past the end. The last row has room for two, but the range
    // stops at the seven cards there are.
    EXPECT_EQ(layout.visible(600, 1000, 7), (Range{4, 7}));
    // The number of cards comes with each call, so none gives an empty range even from a layout
    // made for seven.
    EXPECT_EQ(layout.visible(0, 200, 0), (Range{}));
}

}  // namespace
}  // namespace klipo
