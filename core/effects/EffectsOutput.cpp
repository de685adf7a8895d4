/*
 * Reads and writes the output size, frame rate and orientation.
 */
#include "core/effects/EffectsOutput.hpp"

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

void read(const JsonReader& r, EffectsOutput& v) {
    r.required("widthPx", v.widthPx);
    r.required("heightPx", v.heightPx);
    r.required("fps", v.fps);
    // Needs both sizes read first, and must precede the optional read so that a stored aspect
    // overrides it. A square output counts as vertical.
    v.aspect = v.heightPx >= v.widthPx ? OutputConfig::Aspect::vertical : OutputConfig::Aspect::landscape;
    r.optional("aspect", v.aspect);
}

void write(JsonWriter& w, const EffectsOutput& v) {
    w.field("widthPx", v.widthPx);
    w.field("heightPx", v.heightPx);
    w.field("fps", v.fps);
    w.field("aspect", v.aspect);
}

}  // namespace klipo
