#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/effects/EffectsOutput.hpp"
#include "core/theme/BackgroundFill.hpp"
#include "core/theme/RGBAColor.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;

// A text-only promotional clip: full-frame kinetic text beats over one
// background, no app footage.
struct TeaserSpec {
    struct Beat {
        std::string text;  // the headline
        double holdSec = 2.5;
        std::optional<std::string> subline;
        std::optional<std::string> preset;         // kinetic preset id of the headline
        std::optional<double> sizeFraction;        // of the canvas height; absent: from the word count
        std::optional<RGBAColor> color;            // both lines; absent: white
        std::optional<std::string> font;           // looked up in the font catalog
        std::optional<std::string> fontPath;       // both lines

        bool operator==(const Beat&) const = default;
    };

    EffectsOutput output;
    BackgroundFill background = BackgroundFill::solid(RGBAColor::black);
    std::vector<Beat> beats;  // playing order

    // A teaser is a few kilobytes of text; a larger file is refused before
    // it is read into memory.
    static constexpr std::size_t maxFileBytes = std::size_t{4} << 20;
    // Each beat becomes a title card of at least 1.2 s: a thousand run over
    // twenty minutes, far past any reel. More are refused before they are
    // decoded (4 MiB of empty beats would decode to over 400 MB).
    static constexpr std::size_t maxBeats = 1000;

    // Reads the whole file (a regular file of at most `maxFileBytes`) and
    // decodes it. Throws the file error, the decoding error or, for more
    // than `maxBeats` beats, a Failure; there is no partial result.
    static TeaserSpec decode(const std::filesystem::path& file);

    bool operator==(const TeaserSpec&) const = default;
};

// "output" is the one required key. A teaser always writes "output",
// "background" and "beats"; a beat always writes "text" and "holdSec" and its
// optional fields when present.
void read(const JsonReader& r, TeaserSpec::Beat& v);
void write(JsonWriter& w, const TeaserSpec::Beat& v);
void read(const JsonReader& r, TeaserSpec& v);
void write(JsonWriter& w, const TeaserSpec& v);

}  // namespace klipo
