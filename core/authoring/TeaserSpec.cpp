/*
 * Reads and writes a teaser as JSON, with limits on the file's size and on the number of beats.
 * Keys and fields pair up one to one between the read and write functions, so a new field needs a
 * line in both.
 */
#include "core/authoring/TeaserSpec.hpp"

#include "core/support/Failure.hpp"
#include "core/support/JsonCoding.hpp"

namespace klipo {

TeaserSpec TeaserSpec::decode(const std::filesystem::path& file) {
    return decodeFromFile<TeaserSpec>(file, maxFileBytes);
}

void read(const JsonReader& r, TeaserSpec::Beat& v) {
    r.optional("text", v.text);
    r.optional("holdSec", v.holdSec);
    r.optional("subline", v.subline);
    r.optional("preset", v.preset);
    r.optional("sizeFraction", v.sizeFraction);
    r.optional("color", v.color);
    r.optional("font", v.font);
    r.optional("fontPath", v.fontPath);
}

void write(JsonWriter& w, const TeaserSpec::Beat& v) {
    w.field("text", v.text);
    w.field("holdSec", v.holdSec);
    w.field("subline", v.subline);
    w.field("preset", v.preset);
    w.field("sizeFraction", v.sizeFraction);
    w.field("color", v.color);
    w.field("font", v.font);
    w.field("fontPath", v.fontPath);
}

void read(const JsonReader& r, TeaserSpec& v) {
    r.required("output", v.output);
    r.optional("background", v.background);
    // Counts the beats before the vector is decoded, so an oversized list costs no decoding: 1000
    // pass, 1001 throw. A value that is not an array skips the count and goes on to the ordinary
    // read below.
    if (r.hasValue("beats")) {
        const JsonReader beats = r.member("beats");
        if (beats.isArray() && beats.size() > TeaserSpec::maxBeats)
            throw Failure("A teaser holds at most " + std::to_string(TeaserSpec::maxBeats) + " beats; this one has " +
                          std::to_string(beats.size()) + ".");
    }
    r.optional("beats", v.beats);
}

void write(JsonWriter& w, const TeaserSpec& v) {
    w.field("output", v.output);
    w.field("background", v.background);
    w.field("beats", v.beats);
}

}  // namespace klipo
