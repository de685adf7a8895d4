/*
 * Works out a card grid from a view width and a card count, then maps between card indexes, points
 * and scroll bands. The constructor fixes the columns and sizes that the other methods calculate
 * with, so a new width needs a new layout.
 */
#include "editor/app/galleryrules/PresetGalleryGridLayout.hpp"

#include <algorithm>
#include <cmath>

namespace klipo {

PresetGalleryGridLayout::PresetGalleryGridLayout(double viewWidth, std::size_t count) {
    const double available = std::max(0.0, viewWidth - 2 * sidePadding);
    // Lending the row one extra gap makes every column cost 217: a view 700 wide leaves 668, and
    // 680 / 217 gives 3 columns. At least one column is kept, as the lines below divide by it.
    columns = std::max<std::size_t>(1, std::size_t(std::floor((available + spacing) / (minColumnWidth + spacing))));
    const double fill = (available - spacing * double(columns - 1)) / double(columns);
    // When even one column of 205 does not fit, the lower bound drops to the fill, so a view 132
    // wide gets a card 100 wide.
    columnWidth = std::clamp(fill, std::min(minColumnWidth, std::max(0.0, fill)), maxColumnWidth);
    const double used = columnWidth * double(columns) + spacing * double(columns - 1);
    left = sidePadding + std::max(0.0, (available - used) / 2);
    // Rounds up: 7 cards in 3 columns give 9 / 3 = 3 rows.
    rows = (count + columns - 1) / columns;
    contentHeight = rows == 0 ? 0 : double(rows) * cardHeight + double(rows - 1) * spacing + bottomPadding;
}

PresetGalleryGridLayout::Rect PresetGalleryGridLayout::cardRect(std::size_t index) const {
    const std::size_t row = index / columns, column = index % columns;
    return {left + double(column) * (columnWidth + spacing), double(row) * (cardHeight + spacing), columnWidth,
            cardHeight};
}

long PresetGalleryGridLayout::indexAt(double x, double y, std::size_t count) const {
    // Must come before the casts, since converting a negative double to an unsigned type is
    // undefined.
    if (x < left || y < 0) return -1;
    const auto column = std::size_t((x - left) / (columnWidth + spacing));
    const auto row = std::size_t(y / (cardHeight + spacing));
    if (column >= columns) return -1;
    const std::size_t index = row * columns + column;
    if (index >= count) return -1;
    const Rect r = cardRect(index);
    if (x >= r.x + r.width || y >= r.y + r.height) return -1;
    return long(index);
}

PresetGalleryGridLayout::Range PresetGalleryGridLayout::visible(double top, double height, std::size_t count) const {
    if (count == 0 || height <= 0) return {};
    const double pitch = cardHeight + spacing;
    // Finds the first row whose bottom lies below top: at top 214 it is row 1, as row 0 ends
    // exactly there. The last row is exclusive.
    const auto firstRow = std::size_t(std::max(0.0, std::floor((top - cardHeight) / pitch) + 1));
    const auto lastRow = std::size_t(std::max(0.0, std::ceil((top + height) / pitch)));
    const std::size_t begin = std::min(count, firstRow * columns);
    const std::size_t end = std::min(count, lastRow * columns);
    return {begin, std::max(begin, end)};
}

}  // namespace klipo
