#pragma once

#include <cstddef>

namespace klipo {

// Where the gallery's grid puts its cards: as many columns of 205…270 pt as
// fit, 12 pt apart in both directions, cards 214 high, the grid padded 16
// left, right and below and centred when the columns reach their widest.
struct PresetGalleryGridLayout {
    static constexpr double minColumnWidth = 205;
    static constexpr double maxColumnWidth = 270;
    static constexpr double spacing = 12;
    static constexpr double cardHeight = 214;
    static constexpr double sidePadding = 16;
    static constexpr double bottomPadding = 16;

    struct Rect {
        double x = 0, y = 0, width = 0, height = 0;
        bool operator==(const Rect&) const = default;
    };

    // The layout of `count` cards in a view `viewWidth` wide.
    PresetGalleryGridLayout(double viewWidth, std::size_t count);

    std::size_t columns = 1;
    double columnWidth = minColumnWidth;
    double left = sidePadding;  // the first column's x
    std::size_t rows = 0;
    double contentHeight = 0;

    Rect cardRect(std::size_t index) const;
    // The card at a point of the content, if any (gaps hold none).
    long indexAt(double x, double y, std::size_t count) const;
    // The cards that meet the band [top, top + height) of the content.
    struct Range {
        std::size_t begin = 0, end = 0;
        bool operator==(const Range&) const = default;
    };
    Range visible(double top, double height, std::size_t count) const;
};

}  // namespace klipo
