/*
 * Carries the content of a device layer, with its still or video screen source, to and from JSON.
 * The "kind" key picks which alternative of the source is built, and the writer derives that key
 * from the alternative held. Preset references are read more forgivingly than the other fields,
 * whose decoding errors reach the caller.
 */
#include "core/composition/DeviceContent.hpp"

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

namespace {

// Preset references never fail a document: a reference its own reader
// rejects leaves the layer without it.
template <class T>
void readLeniently(const JsonReader& r, std::string_view key, std::optional<T>& out) {
    // Catches decoding errors only; other exceptions still pass through. The reset also drops a
    // value `out` held before the call.
    try {
        std::optional<T> value;
        r.optional(key, value);
        out = std::move(value);
    } catch (const DecodingError&) {
        out.reset();
    }
}

}  // namespace

// The reference points into `value`, so it must not be kept past a change of alternative or the
// life of the source.
const std::string& ScreenSource::assetPath() const {
    if (const auto* clip = asVideo()) return clip->path;
    return std::get<Still>(value).path;
}

void read(const JsonReader& r, ScreenSource& v) {
    // The match is exact: "Video" gives a still, and its trim keys are then ignored. Each branch
    // builds a fresh alternative, so no trim from an earlier value of `v` survives.
    if (r.lenientString("kind") == "video") {
        VideoClip clip;
        r.optional("path", clip.path);
        r.optional("trimStartSec", clip.trimStartSec);
        r.optional("trimEndSec", clip.trimEndSec);
        r.optional("trimStartMark", clip.trimStartMark);
        v.value = std::move(clip);
    } else {
        ScreenSource::Still still;
        r.optional("path", still.path);
        v.value = std::move(still);
    }
}

void write(JsonWriter& w, const ScreenSource& v) {
    if (const auto* clip = v.asVideo()) {
        w.field("kind", "video");
        w.field("path", clip->path);
        // A start of 0 is left out, while 1.5 is written.
        w.fieldUnlessEqual("trimStartSec", clip->trimStartSec, 0.0);
        w.field("trimStartMark", clip->trimStartMark);
        w.field("trimEndSec", clip->trimEndSec);
    } else {
        w.field("kind", "still");
        w.field("path", std::get<ScreenSource::Still>(v.value).path);
    }
}

void read(const JsonReader& r, DeviceContent& v) {
    r.optional("mockup", v.mockup);
    r.optional("screen", v.screen);
    r.optional("basePaddingPx", v.basePaddingPx);
    r.optional("placement", v.placement);
    r.optional("screenOpacity", v.screenOpacity);
    r.optional("scene3D", v.scene3D);
    readLeniently(r, "motionPreset", v.motionPreset);
    readLeniently(r, "choreographyPreset", v.choreographyPreset);
}

void write(JsonWriter& w, const DeviceContent& v) {
    w.field("mockup", v.mockup);
    w.field("screen", v.screen);
    w.field("basePaddingPx", v.basePaddingPx);
    w.field("placement", v.placement);
    w.fieldUnlessEmpty("screenOpacity", v.screenOpacity);
    w.field("scene3D", v.scene3D);
    w.field("motionPreset", v.motionPreset);
    w.field("choreographyPreset", v.choreographyPreset);
}

}  // namespace klipo
