/*
 * Shifts a motion in time and converts it to and from JSON. `read` and `write` must agree on the
 * key names.
 */
#include "core/choreography/DeviceMotion.hpp"

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

DeviceMotion DeviceMotion::delayed(double delaySec) const {
    // The negated test also returns early for a NaN delay, which would otherwise spoil every key
    // time.
    if (!(delaySec > 0.0005)) return *this;
    DeviceMotion out = *this;
    for (auto& key : out.scene3D.poseTrack) key.tSec += delaySec;
    for (auto& key : out.scene3D.depthTrack) key.tSec += delaySec;
    for (auto& key : out.placement.track) key.tSec += delaySec;
    for (auto& track : out.tracks)
        for (auto& key : track.keyframes) key.t += delaySec;
    out.enter.reset();
    out.sceneDurationSec += delaySec;
    return out;
}

void read(const JsonReader& r, DeviceMotion& v) {
    r.required("scene3D", v.scene3D);
    r.required("placement", v.placement);
    r.optional("enter", v.enter);
    r.optional("tracks", v.tracks);
    r.optional("uses3D", v.uses3D);
    r.required("sceneDurationSec", v.sceneDurationSec);
}

void write(JsonWriter& w, const DeviceMotion& v) {
    w.field("scene3D", v.scene3D);
    w.field("placement", v.placement);
    w.field("enter", v.enter);
    w.fieldUnlessEmpty("tracks", v.tracks);
    // True is also the field's default, so a missing key stands for true.
    w.fieldUnlessEqual("uses3D", v.uses3D, true);
    w.field("sceneDurationSec", v.sceneDurationSec);
}

}  // namespace klipo
