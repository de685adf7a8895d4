/*
 * Builds phone mockups and converts them and their screen rectangles to and from JSON. A mockup
 * carries its own screen geometry beside the name of its frame, so the two have to be set
 * together.
 */
#include "core/theme/DeviceMockup.hpp"

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"
#include "core/theme/DeviceCatalog.hpp"

namespace klipo {

const DeviceMockup& DeviceMockup::iPhone16Pro() {
    // Names neither a file nor a catalog id, so it differs from `bundled` of the same phone even
    // though the geometry matches.
    static const DeviceMockup mockup{};
    return mockup;
}

DeviceMockup DeviceMockup::bundled(const BundledDevice& device) {
    // `framePath` stays absent; a path that loads would win over `bundledID`.
    DeviceMockup m;
    m.screen = device.screen;
    m.screenCornerRadiusFraction = device.screenCornerRadiusFraction;
    m.bundledID = device.id;
    return m;
}

void read(const JsonReader& r, NormalizedRect& v) {
    // All four are required: a rectangle is read whole or not at all.
    r.required("x", v.x);
    r.required("y", v.y);
    r.required("width", v.width);
    r.required("height", v.height);
}

void write(JsonWriter& w, const NormalizedRect& v) {
    w.field("x", v.x);
    w.field("y", v.y);
    w.field("width", v.width);
    w.field("height", v.height);
}

void read(const JsonReader& r, DeviceMockup& v) {
    r.optional("framePath", v.framePath);
    r.optional("screen", v.screen);
    r.optional("screenCornerRadiusFraction", v.screenCornerRadiusFraction);
    r.optional("bundledID", v.bundledID);
}

void write(JsonWriter& w, const DeviceMockup& v) {
    w.field("framePath", v.framePath);
    w.field("screen", v.screen);
    w.field("screenCornerRadiusFraction", v.screenCornerRadiusFraction);
    w.field("bundledID", v.bundledID);
}

}  // namespace klipo
