/*
 * Carries the composition document and its output settings to and from JSON. Reading collects the
 * keys and then bakes device presets, while writing bakes nothing. A spec built in memory with a
 * preset is therefore written with it and expanded only when read back.
 */
#include "core/composition/CompositionSpec.hpp"

#include "core/choreography/DevicePresetBaking.hpp"
#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

void read(const JsonReader& r, CompositionOutput& v) {
    r.optional("widthPx", v.widthPx);
    r.optional("heightPx", v.heightPx);
    r.optional("fps", v.fps);
}

void write(JsonWriter& w, const CompositionOutput& v) {
    w.field("widthPx", v.widthPx);
    w.field("heightPx", v.heightPx);
    w.field("fps", v.fps);
}

void read(const JsonReader& r, CompositionSpec& v) {
    if (!r.isObject()) r.typeMismatch("Dictionary<String, Any>");
    // Filled apart from `v`, so a failure in a nested reader or in the bake leaves the caller's
    // spec as it was.
    CompositionSpec spec;
    r.optional("schemaVersion", spec.schemaVersion);
    r.optional("output", spec.output);
    r.optional("assetRoot", spec.assetRoot);
    r.optional("fonts", spec.fonts);
    r.optional("background", spec.background);
    r.optional("scenes", spec.scenes);
    r.optional("audio", spec.audio);
    r.optional("seed", spec.seed);
    v = DevicePresetBaking::bake(std::move(spec));
}

void write(JsonWriter& w, const CompositionSpec& v) {
    w.field("schemaVersion", v.schemaVersion);
    w.field("output", v.output);
    w.field("assetRoot", v.assetRoot);
    w.fieldUnlessEmpty("fonts", v.fonts);
    w.field("background", v.background);
    w.field("scenes", v.scenes);
    w.field("audio", v.audio);
    // Zero is the default, so a seed left out reads back the same.
    w.fieldUnlessEqual("seed", v.seed, std::int64_t{0});
}

}  // namespace klipo
