#include "core/theme/BackgroundSelector.hpp"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/support/Failure.hpp"
#include "core/support/Text.hpp"
#include "core/theme/BackgroundCatalog.hpp"

namespace klipo {

namespace {

// Only ASCII letters lower-case onto the ASCII prefixes tested here, so an
// ASCII comparison equals the test on the lower-cased value and the prefix
// spans exactly prefix.size() bytes of the original.
bool hasPrefixIgnoringCase(std::string_view value, std::string_view lowerPrefix) {
    if (value.size() < lowerPrefix.size()) return false;
    for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
        char c = value[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerPrefix[i]) return false;
    }
    return true;
}

std::string_view trimmedSpacesAndTabs(std::string_view s) {
    auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

// from_chars refuses a number too small for a double, where the C library
// gives zero or a subnormal. The "C" locale object keeps the decimal point a
// point whatever the process locale says.
std::optional<double> underflowedValue(std::string_view digits) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    if (cLocale == locale_t(0)) return std::nullopt;
    const std::string text(digits);
    return strtod_l(text.c_str(), nullptr, cLocale);
}

// The whole text must be one finite decimal number. from_chars is immune to
// the process locale and, unlike strtod, takes no hex floats; "inf" and "nan"
// parse but are refused below. A single leading "+" is accepted as strtod
// would.
std::optional<double> parseAngle(std::string_view text) {
    std::string_view digits = text;
    if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-' && digits[1] != '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (end != digits.data() + digits.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Overflow reads as an infinity and is refused with the rest.
        auto underflowed = underflowedValue(digits);
        if (!underflowed) return std::nullopt;
        value = *underflowed;
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

const char* const emDash = "\u2014";

LinearGradient parseGradientSpec(std::string_view spec) {
    double angle = 0;
    std::string_view colourList = spec;
    if (auto at = spec.find('@'); at != std::string_view::npos) {
        std::string_view angleText = trimmedSpacesAndTabs(spec.substr(at + 1));
        auto parsed = parseAngle(angleText);
        if (!parsed)
            throw Failure("Invalid gradient angle \"" + std::string(angleText) + "\" " + emDash +
                          " expected a number of degrees.");
        angle = *parsed;
        colourList = spec.substr(0, at);
    }

    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= colourList.size()) {
        std::size_t comma = colourList.find(',', start);
        if (comma == std::string_view::npos) comma = colourList.size();
        // Empty pieces are dropped before trimming: " , " still counts as a piece.
        if (comma > start) pieces.push_back(trimmedSpacesAndTabs(colourList.substr(start, comma - start)));
        start = comma + 1;
    }
    if (pieces.size() < 2)
        throw Failure("A gradient needs at least two colours, e.g. gradient:#1E2A44,#0A0E17.");

    LinearGradient gradient;
    gradient.angleDegrees = angle;
    gradient.stops.reserve(pieces.size());
    const double last = static_cast<double>(pieces.size() - 1);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        auto colour = RGBAColor::fromHex(pieces[i]);
        if (!colour)
            throw Failure("Invalid gradient colour \"" + std::string(pieces[i]) + "\" " + emDash +
                          " expected a hex like #1E2A44.");
        gradient.stops.push_back(GradientStop{*colour, static_cast<double>(i) / last});
    }
    return gradient;
}

}  // namespace

std::string BackgroundSelector::catalogIDs() {
    std::string ids;
    for (const auto& row : BackgroundCatalog::all()) {
        if (!ids.empty()) ids += ", ";
        ids += row.id;
    }
    return ids;
}

BackgroundFill BackgroundSelector::resolve(std::string_view option) {
    const std::string value = Text::trimmed(option);
    if (value.empty()) throw Failure("Empty --background value.");

    for (const auto& row : BackgroundCatalog::all())
        if (Text::caseInsensitiveEqual(row.id, value)) return BackgroundFill::image(BackgroundImage::bundled(row));

    const bool solidPrefix = hasPrefixIgnoringCase(value, "solid:");
    if (solidPrefix || value.front() == '#') {
        // The "#" stays: the colour parser removes it.
        std::string hex = solidPrefix ? value.substr(6) : value;
        auto colour = RGBAColor::fromHex(hex);
        if (!colour)
            throw Failure("Invalid solid colour \"" + hex + "\" " + emDash +
                          " expected a hex like #1E2A44 or #1E2A44FF.");
        return BackgroundFill::solid(*colour);
    }

    if (value.size() == 8 && hasPrefixIgnoringCase(value, "gradient"))
        return BackgroundFill::gradient(LinearGradient::standard());
    if (hasPrefixIgnoringCase(value, "gradient:"))
        return BackgroundFill::gradient(parseGradientSpec(std::string_view(value).substr(9)));

    if (value.find_first_of("/.") != std::string::npos)
        return BackgroundFill::image(BackgroundImage{value, std::nullopt});

    throw Failure("Unknown --background \"" + value + "\". Use a catalog id (" + catalogIDs() +
                  "), a hex colour (#1E2A44), \"gradient[:<hex>,<hex>[@angle]]\", or a path to an image.");
}

}  // namespace klipo
