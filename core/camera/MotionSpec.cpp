/*
 * Supplies the two camera presets and the JSON form of the tuning values. Reading lays a
 * document's keys over the screenStudio preset, so a document needs to name only what differs from
 * it. Writing puts out the full set, which keeps a saved spec independent of later changes to the
 * preset.
 */
#include "core/camera/MotionSpec.hpp"

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

// The preset is just the member defaults, so editing a default in the header also changes what
// older, partial documents load as. It is built on first use and the reference stays valid until
// the program ends.
const MotionSpec& MotionSpec::screenStudio() {
    static const MotionSpec preset{};
    return preset;
}

const MotionSpec& MotionSpec::flat() {
    // Only these four values differ from screenStudio; spacing, holds and spring responses are
    // shared with it.
    static const MotionSpec preset = [] {
        MotionSpec s;
        s.targetZoom = 1.0;
        s.maxZoom = 1.0;
        s.deadAirRampSpeed = 1.0;
        s.dampingRatio = 1.0;
        return s;
    }();
    return preset;
}

void read(const JsonReader& r, MotionSpec& v) {
    // Resets the target first, so values left in a reused object can't show through where a key is
    // missing.
    v = MotionSpec::screenStudio();
    r.optional("targetZoom", v.targetZoom);
    r.optional("maxZoom", v.maxZoom);
    r.optional("restZoom", v.restZoom);
    r.optional("safeMarginFraction", v.safeMarginFraction);
    r.optional("touchRingPadPx", v.touchRingPadPx);
    r.optional("minZoomFactor", v.minZoomFactor);
    r.optional("minScaleDelta", v.minScaleDelta);
    r.optional("minReframeFraction", v.minReframeFraction);
    r.optional("minBeatSpacingSec", v.minBeatSpacingSec);
    r.optional("farPanFraction", v.farPanFraction);
    r.optional("settleHoldSec", v.settleHoldSec);
    r.optional("pushInSec", v.pushInSec);
    r.optional("deadAirThresholdSec", v.deadAirThresholdSec);
    r.optional("deadAirHoldSec", v.deadAirHoldSec);
    r.optional("zoomResponseSec", v.zoomResponseSec);
    r.optional("panResponseSec", v.panResponseSec);
    r.optional("dampingRatio", v.dampingRatio);
    r.optional("deadAirRampSpeed", v.deadAirRampSpeed);
}

// Keys must match those in read: a misspelt one would load as the preset's value without
// complaint.
void write(JsonWriter& w, const MotionSpec& v) {
    w.field("targetZoom", v.targetZoom);
    w.field("maxZoom", v.maxZoom);
    w.field("restZoom", v.restZoom);
    w.field("safeMarginFraction", v.safeMarginFraction);
    w.field("touchRingPadPx", v.touchRingPadPx);
    w.field("minZoomFactor", v.minZoomFactor);
    w.field("minScaleDelta", v.minScaleDelta);
    w.field("minReframeFraction", v.minReframeFraction);
    w.field("minBeatSpacingSec", v.minBeatSpacingSec);
    w.field("farPanFraction", v.farPanFraction);
    w.field("settleHoldSec", v.settleHoldSec);
    w.field("pushInSec", v.pushInSec);
    w.field("deadAirThresholdSec", v.deadAirThresholdSec);
    w.field("deadAirHoldSec", v.deadAirHoldSec);
    w.field("zoomResponseSec", v.zoomResponseSec);
    w.field("panResponseSec", v.panResponseSec);
    w.field("dampingRatio", v.dampingRatio);
    w.field("deadAirRampSpeed", v.deadAirRampSpeed);
}

}  // namespace klipo
