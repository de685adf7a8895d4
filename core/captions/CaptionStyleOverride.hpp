#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/captions/CaptionStyle.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;

// One caption's sparse changes to its narration's style. Bar geometry, fade,
// outline and gradient always come from the base style.
struct CaptionStyleOverride {
    std::optional<std::string> fontName;
    std::optional<std::string> fontPath;
    std::optional<double> fontSizeFraction;
    std::optional<RGBAColor> textColor;
    std::optional<RGBAColor> barColor;
    std::optional<FontWeight> fontWeight;
    std::optional<TextShadow> textShadow;

    // A font name that makes the caption use the system font whatever the
    // base names. Compared exactly: "System" is an ordinary font name.
    static constexpr std::string_view systemFontSentinel = "system";

    bool isEmpty() const;

    // `base` with this override laid over it. The font name and path travel
    // as a pair: an override path without an override name is ignored, and an
    // override name without a path drops the base's font file.
    CaptionStyle resolved(const CaptionStyle& base) const;

    bool operator==(const CaptionStyleOverride&) const = default;
};

// Every key optional and written only when present; an empty override is {}.
void read(const JsonReader& r, CaptionStyleOverride& v);
void write(JsonWriter& w, const CaptionStyleOverride& v);

}  // namespace klipo
