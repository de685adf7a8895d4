/*
 * Chooses faces for fonts and scales their metrics. Font::named tries a PostScript name, then a
 * full or family name, then the table of iOS families, and ends at the system font, so any name
 * gives a font. Where several faces qualify, nearestFace ranks them; loading goes through the
 * shared FontRegistry. The weight methods convert between OS/2 classes and traits with one table
 * read in both directions, and the variants they make are new Font values.
 */
#include "render/text/Font.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/support/Text.hpp"

namespace klipo {

namespace {

// OS/2 weight classes and the traits the Part's weight table gives them.
constexpr std::array<std::pair<double, double>, 9> kWeightTraits = {{
    {100, -0.8}, {200, -0.6}, {300, -0.4}, {400, 0.0}, {500, 0.23},
    {600, 0.3},  {700, 0.4},  {800, 0.56}, {900, 0.62},
}};

// Piecewise linear through the weight table, from classes to traits or
// back; the end values beyond its ends (and for a non-number).
double throughWeightTable(double x, bool fromTrait) {
    // Both columns rise strictly from row to row, so either can be the input and no segment has
    // zero length to divide by.
    auto in = [&](std::size_t i) { return fromTrait ? kWeightTraits[i].second : kWeightTraits[i].first; };
    auto out = [&](std::size_t i) { return fromTrait ? kWeightTraits[i].first : kWeightTraits[i].second; };
    // Written as a negation because a non-number fails every comparison and has to end up here as
    // well.
    if (!(x > in(0))) return out(0);
    // Class 450 lies halfway between 400 and 500 and gives 0.115; trait 0.35 lies halfway between
    // 0.3 and 0.4 and gives class 650.
    for (std::size_t i = 1; i < kWeightTraits.size(); ++i)
        if (x <= in(i)) return out(i - 1) + (out(i) - out(i - 1)) * (x - in(i - 1)) / (in(i) - in(i - 1));
    return out(kWeightTraits.size() - 1);
}

// The face nearest `weight` among `faces`: upright and of normal width
// first unless `italic` asks otherwise; on equal distance the heavier face
// for weights above 400, the lighter one otherwise.
std::optional<FontCandidate> nearestFace(const std::vector<FontCandidate>& faces, double weight, bool italic = false) {
    const FontCandidate* best = nullptr;
    auto rank = [&](const FontCandidate& c) {
        double distance = std::fabs(c.weight - weight);
        bool wrongSide = weight > 400 ? c.weight < weight : c.weight > weight;
        // Compared left to right with false before true, so slant outranks width and width
        // outranks weight. For 650, faces of 600 and 700 are equally far, but 600 is on the wrong
        // side and 700 wins.
        return std::make_tuple(c.italic != italic, c.condensed, distance, wrongSide);
    };
    // The strict comparison keeps the earlier of two equal faces, and the registry lists
    // registered fonts before installed ones.
    for (const auto& c : faces)
        if (!best || rank(c) < rank(*best)) best = &c;
    if (!best) return std::nullopt;
    return *best;
}

std::shared_ptr<const FontFace> loadFace(const FontLocation& location) {
    return FontRegistry::shared().face(FontFaceRequest{location, std::nullopt, false});
}

// The system font's face: Inter, else DejaVu Sans, else the first upright
// face that has Latin letters. Found once.
std::shared_ptr<const FontFace> systemFace() {
    // Initialised on the first call, once even when threads race for it. Fonts registered
    // afterwards don't change the choice.
    static const std::shared_ptr<const FontFace> face = [] {
        auto& registry = FontRegistry::shared();
        for (const char* family : {"Inter", "DejaVu Sans"})
            if (auto c = nearestFace(registry.facesNamed(family), 400))
                if (auto f = loadFace(c->location)) return f;
        for (const auto& location : registry.facesCovering(U'a'))
            if (auto f = loadFace(location)) return f;
        // Without glyphs but not null, so a Font can be built even when no face could be loaded.
        return registry.emptyFace();
    }();
    return face;
}

// iOS fonts: the kind of face each stands for here.
struct IOSFamily {
    const char* prefix;  // PostScript family part, compared without case
    const char* local;   // nullptr: the system font
};
// Prefixes of the part before the hyphen, tried in this order: "helvetica" also catches
// "HelveticaNeue-Bold".
constexpr IOSFamily kIOSFamilies[] = {
    {"georgia", "DejaVu Serif"},      {"palatino", "DejaVu Serif"}, {"baskerville", "DejaVu Serif"},
    {"timesnewroman", "DejaVu Serif"}, {"times", "DejaVu Serif"},   {"newyork", "DejaVu Serif"},
    {"didot", "DejaVu Serif"},        {"charter", "DejaVu Serif"},  {"cochin", "DejaVu Serif"},
    {"hoefler", "DejaVu Serif"},      {"bodoni", "DejaVu Serif"},   {"menlo", "DejaVu Sans Mono"},
    {"courier", "DejaVu Sans Mono"},  {"sfmono", "DejaVu Sans Mono"}, {"americantypewriter", "DejaVu Sans Mono"},
    {"helvetica", nullptr},           {"arial", nullptr},           {"avenir", nullptr},
    {"futura", nullptr},              {"gillsans", nullptr},        {"optima", nullptr},
    {"sfpro", nullptr},               {".sf", nullptr},             {"sfui", nullptr},
    {"verdana", nullptr},             {"trebuchet", nullptr},
};

// The weight a style word of an iOS PostScript name stands for.
double styleWeight(const std::string& style) {
    struct Word {
        const char* word;
        double weight;
    };
    // Longer words first: "semibold" before "bold".
    constexpr Word words[] = {{"ultralight", 100}, {"extralight", 200}, {"thin", 200},   {"light", 300},
                              {"semibold", 600},   {"demibold", 600},   {"extrabold", 800}, {"ultrabold", 800},
                              {"heavy", 800},      {"black", 900},      {"bold", 700},   {"medium", 500}};
    // A search inside the style, which may join several words: "bolditalic" counts as 700. A style
    // with none of the words, such as "regular", is 400.
    for (const auto& w : words)
        if (style.find(w.word) != std::string::npos) return w.weight;
    return 400;
}

std::optional<Font> iosSubstitute(std::string_view name, double size) {
    std::string lower = Text::lowercased(name);
    // "Georgia-BoldItalic" becomes the family "georgia" and the style "bolditalic". Without a
    // hyphen the whole name is the family and the empty style means upright at 400.
    std::string family = lower.substr(0, lower.find('-'));
    std::string style = lower.find('-') == std::string::npos ? std::string() : lower.substr(lower.find('-') + 1);
    for (const auto& f : kIOSFamilies) {
        if (family.rfind(f.prefix, 0) != 0) continue;
        bool italic = style.find("italic") != std::string::npos || style.find("oblique") != std::string::npos;
        std::vector<FontCandidate> faces =
            f.local ? FontRegistry::shared().facesNamed(f.local)
                    : FontRegistry::shared().familyFaces(systemFace()->request().location);
        if (auto c = nearestFace(faces, styleWeight(style), italic))
            return Font::fromFile(c->location, size);
        // The family is known but has no faces here, so the search stops with the system font
        // instead of trying further prefixes.
        return Font::system(size);
    }
    return std::nullopt;
}

}  // namespace

Font Font::system(double size) { return Font(systemFace(), size); }

Font Font::fromFile(const FontLocation& location, double size) {
    auto face = loadFace(location);
    return face ? Font(std::move(face), size) : system(size);
}

Font Font::named(std::string_view name, double size) {
    auto& registry = FontRegistry::shared();
    if (auto location = registry.findPostScriptName(name)) return fromFile(*location, size);
    // The weight matters when several faces share the name, as in a family; a single match is
    // taken whatever its weight.
    if (auto c = nearestFace(registry.facesNamed(name), 400)) return fromFile(c->location, size);
    if (auto substitute = iosSubstitute(name, size)) return *substitute;
    return system(size);
}

// With 2000 units per em, size 20 has a scale of 0.01, so an ascender of 1900 becomes 19 pixels.
double Font::ascent() const { return face_->metrics().ascender * scale(); }
double Font::descent() const { return face_->metrics().descender * scale(); }
double Font::leading() const { return face_->metrics().lineGap * scale(); }

std::optional<Font> Font::withWeightVariation(double value) const {
    if (!face_->weightAxis()) return std::nullopt;
    // Copying the request keeps synthetic bold and replaces an earlier variation instead of adding
    // to it.
    FontFaceRequest request = face_->request();
    request.weightVariation = value;
    auto face = FontRegistry::shared().face(request);
    if (!face) return std::nullopt;
    return Font(std::move(face), size_);
}

Font Font::withWeightTrait(double trait) const {
    auto faces = FontRegistry::shared().familyFaces(face_->request().location);
    auto c = nearestFace(faces, weightClassOfTrait(trait));
    if (!c) return *this;
    // The same face is reloaded if it carries a weight variation, because the candidate was ranked
    // without one. Otherwise this font is returned as it is, synthetic bold included.
    if (c->location == face_->request().location && !face_->request().weightVariation) return *this;
    return fromFile(c->location, size_);
}

double Font::weightTrait() const {
    const auto& request = face_->request();
    // The axis value is read on the scale of the weight classes and takes precedence: a variation
    // of 650 gives the trait 0.35.
    return weightTraitOfClass(request.weightVariation ? *request.weightVariation : face_->metrics().weightClass);
}

Font Font::boldCopy() const {
    FontFaceRequest request = face_->request();
    // Boldness is part of the request, which is the registry's cache key, so the plain face stays
    // untouched. The weight class isn't raised, so weightTrait gives the same value for both.
    request.syntheticBold = true;
    auto face = FontRegistry::shared().face(request);
    return face ? Font(std::move(face), size_) : *this;
}

double Font::weightTraitOfClass(double weightClass) { return throughWeightTable(weightClass, false); }

double Font::weightClassOfTrait(double trait) { return throughWeightTable(trait, true); }

}  // namespace klipo
