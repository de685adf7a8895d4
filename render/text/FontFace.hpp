#pragma once

#include <memory>
#include <optional>
#include <string>

#include "render/text/FontRegistry.hpp"

struct hb_font_t;
struct _cairo_font_face;

namespace klipo {

// A variation axis of a face, in the axis's own units.
struct FontVariationAxis {
    double minimum = 0;
    double defaultValue = 0;
    double maximum = 0;

    bool operator==(const FontVariationAxis&) const = default;
};

// One loaded instance of a face: the shaper's view (HarfBuzz, design units,
// no hinting) and the drawing view (cairo-ft) over the same file bytes.
// Immutable once made; shared by every font that uses it, from any thread.
class FontFace {
public:
    // Metrics in design units, from the unhinted font tables.
    struct Metrics {
        double unitsPerEm = 1000;
        double ascender = 0;   // above the baseline
        double descender = 0;  // below the baseline, positive
        double lineGap = 0;
        int weightClass = 400;  // OS/2 usWeightClass; 400 without the table
        bool operator==(const Metrics&) const = default;
    };

    struct Parts;
    explicit FontFace(std::unique_ptr<Parts> parts);
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    const FontFaceRequest& request() const;
    const std::string& postScriptName() const;
    const std::string& familyName() const;
    const Metrics& metrics() const;
    std::optional<FontVariationAxis> weightAxis() const;

    bool hasGlyph(char32_t codePoint) const;
    // Scaled to one unit per design unit.
    hb_font_t* shaper() const;
    _cairo_font_face* drawing() const;

private:
    std::unique_ptr<Parts> parts_;
};

}  // namespace klipo
