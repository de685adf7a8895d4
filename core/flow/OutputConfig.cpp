/*
 * Converts the output settings between JSON and their struct, without checking that sizes or frame
 * rate make sense.
 */
#include "core/flow/OutputConfig.hpp"

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

void read(const JsonReader& r, OutputConfig& v) {
    r.required("aspect", v.aspect);
    r.required("width", v.width);
    r.required("height", v.height);
    r.required("fps", v.fps);
    // The only key that may be missing, matching the one optional member of the struct.
    r.optional("targetLengthSec", v.targetLengthSec);
    r.required("container", v.container);
    r.required("codec", v.codec);
}

void write(JsonWriter& w, const OutputConfig& v) {
    w.field("aspect", v.aspect);
    w.field("width", v.width);
    w.field("height", v.height);
    w.field("fps", v.fps);
    w.field("targetLengthSec", v.targetLengthSec);
    w.field("container", v.container);
    w.field("codec", v.codec);
}

}  // namespace klipo
