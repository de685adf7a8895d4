/*
 * Parses hex colours into fractional components and stores those components, not the hex text, in
 * JSON.
 */
#include "core/theme/RGBAColor.hpp"

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"
#include "core/support/Text.hpp"

namespace klipo {

std::optional<RGBAColor> RGBAColor::fromHex(std::string_view hex) {
    std::string s = Text::lowercased(Text::trimmed(hex));
    if (!s.empty() && s[0] == '#') s.erase(0, 1);
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    // Runs before the length test, so a second "#" or an inner space is refused here; empty text
    // passes and fails on length below.
    for (char c : s)
        if (digit(c) < 0) return std::nullopt;
    if (s.size() == 3 || s.size() == 4) {
        std::string doubled;
        // Short forms repeat each digit: "1e2" becomes "11ee22".
        for (char c : s) doubled += {c, c};
        s = doubled;
    }
    if (s.size() != 6 && s.size() != 8) return std::nullopt;
    // Two digits from index i, scaled so that "ff" is exactly 1 and "80" is 128 / 255, about
    // 0.502.
    auto byte = [&](std::size_t i) { return (digit(s[i]) * 16 + digit(s[i + 1])) / 255.0; };
    return RGBAColor(byte(0), byte(2), byte(4), s.size() == 8 ? byte(6) : 1.0);
}

void read(const JsonReader& r, RGBAColor& v) {
    r.required("r", v.r);
    r.required("g", v.g);
    r.required("b", v.b);
    r.required("a", v.a);
}

void write(JsonWriter& w, const RGBAColor& v) {
    w.field("r", v.r);
    w.field("g", v.g);
    w.field("b", v.b);
    w.field("a", v.a);
}

}  // namespace klipo
