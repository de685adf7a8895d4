/*
 * Reads and writes the side caption settings as three plain keys.
 */
#include "core/camera/SideCaptionSettings.hpp"

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

void read(const JsonReader& r, SideCaptionSettings& v) {
    r.optional("enabled", v.enabled);
    // Passes the same floor the constructor applies, since reading sets the field directly.
    r.optional("gapSec", v.gapSec, SideCaptionSettings::floorGap);
    r.optional("firstParkLeft", v.firstParkLeft);
}

void write(JsonWriter& w, const SideCaptionSettings& v) {
    w.field("enabled", v.enabled);
    w.field("gapSec", v.gapSec);
    w.field("firstParkLeft", v.firstParkLeft);
}

}  // namespace klipo
