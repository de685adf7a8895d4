#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "render/text/FontFace.hpp"

namespace klipo {

// A face at a size. Sizes are in pixels of whatever surface the text lands
// on (a point is a pixel). Cheap to copy; immutable.
class Font {
public:
    // The system interface font (Inter, else DejaVu Sans, else whatever sans
    // face the machine has).
    static Font system(double size);
    // A font by PostScript name, full name or family name, installed or
    // registered; an iOS font name maps to the nearest face of the same kind
    // here; any other name gives the system font.
    static Font named(std::string_view name, double size);
    // The face at `location`; the system font when it can't be loaded.
    static Font fromFile(const FontLocation& location, double size);

    double size() const { return size_; }
    Font atSize(double size) const { return Font(face_, size); }
    const FontFace& face() const { return *face_; }
    const std::shared_ptr<const FontFace>& facePointer() const { return face_; }
    const std::string& postScriptName() const { return face_->postScriptName(); }

    // Unhinted metrics at this size: above and below the baseline, and the
    // extra gap between lines.
    double ascent() const;
    double descent() const;
    double leading() const;
    // Pixels per design unit.
    double scale() const { return size_ / face_->metrics().unitsPerEm; }

    // The face's 'wght' axis, when it has one.
    std::optional<FontVariationAxis> weightAxis() const { return face_->weightAxis(); }
    // The same face with its 'wght' axis at `value`; none without the axis.
    std::optional<Font> withWeightVariation(double value) const;
    // The face of the same family nearest the weight trait `trait` (−1 … 1,
    // the scale of `coreTextWeight`), upright and of normal width; this font
    // when the family has no other face.
    Font withWeightTrait(double trait) const;
    // The face's weight as a trait, read from its OS/2 weight class.
    double weightTrait() const;
    // The same face drawn emboldened; advances are unchanged.
    Font boldCopy() const;
    bool isSyntheticBold() const { return face_->request().syntheticBold; }

    // The weight trait of an OS/2 weight class: 100 → −0.8, 200 → −0.6,
    // 300 → −0.4, 400 → 0, 500 → 0.23, 600 → 0.3, 700 → 0.4, 800 → 0.56,
    // 900 → 0.62, linear between.
    static double weightTraitOfClass(double weightClass);
    // The inverse, for traits in −0.8 … 0.62 (outside: the end values).
    static double weightClassOfTrait(double trait);

    bool operator==(const Font& o) const { return face_ == o.face_ && size_ == o.size_; }

private:
    Font(std::shared_ptr<const FontFace> face, double size) : face_(std::move(face)), size_(size) {}
    std::shared_ptr<const FontFace> face_;
    double size_ = 0;
};

}  // namespace klipo
