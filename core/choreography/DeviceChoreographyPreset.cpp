/*
 * Holds the fixed facts about each formation and the rules that keep its tuning values in range.
 * The lookups index one table by the enum's numeric value. Tuning read from JSON is first
 * collected raw and then passed through the clamping constructor, so code and documents obey the
 * same limits. Writing leaves out some values that equal their defaults, which ties the literals
 * in write to the member defaults in the header.
 */
#include "core/choreography/DeviceChoreographyPreset.hpp"

#include <algorithm>

#include "core/support/EditRanges.hpp"
#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

namespace {

// The natural values serve when the params leave duration or count empty. They do not pass through
// the clamps below, so a new row should stay within 1 to 12 seconds and 2 to 8 devices, as the
// present rows do.
struct PresetInfo {
    std::string_view label;
    double naturalDurationSec;
    std::int64_t naturalCount;
    bool uses3DDevices;
};

// In case order.
constexpr PresetInfo presetInfo[] = {
    {"Fan deck \u2014 one phone becomes a feature spread", 2.8, 4, true},
    {"UI burst \u2014 screen cards escape and return", 3.2, 4, true},
    {"Orbit carousel \u2014 rotating device formation", 4.0, 5, true},
    {"Colorway domino \u2014 staggered lineup flips", 3.2, 5, true},
    {"Ecosystem handoff \u2014 relay across devices", 3.6, 3, true},
    {"Infinite tunnel \u2014 repeated screen fly-through", 3.2, 6, true},
    {"Screen cascade \u2014 flat editorial stack", 2.8, 4, false},
    {"Split focus \u2014 flat lineup with one hero", 2.6, 3, false},
    {"Depth wave \u2014 focus ripples across devices", 3.6, 5, true},
};

// There is no bounds check: p has to be a declared case, and a new case needs its row at the same
// position.
const PresetInfo& info(DeviceChoreographyPreset p) { return presetInfo[static_cast<std::size_t>(p)]; }

constexpr ClosedRange durationRange{1.0, 12.0};
constexpr ClosedRange intensityRange{0.3, 1.6};
constexpr ClosedRange spreadRange{0.3, 1.6};
constexpr ClosedRange staggerRange{0.0, 0.5};
constexpr std::int64_t minCount = 2;
constexpr std::int64_t maxCount = 8;

}  // namespace

std::string_view DeviceChoreographyPresets::label(DeviceChoreographyPreset p) { return info(p).label; }
double DeviceChoreographyPresets::naturalDurationSec(DeviceChoreographyPreset p) {
    return info(p).naturalDurationSec;
}
std::int64_t DeviceChoreographyPresets::naturalCount(DeviceChoreographyPreset p) { return info(p).naturalCount; }
bool DeviceChoreographyPresets::uses3DDevices(DeviceChoreographyPreset p) { return info(p).uses3DDevices; }

// An empty duration or count stays empty instead of becoming a bound, so the preset's natural
// value can still apply. A count of 20 becomes 8.
DeviceChoreographyParams::DeviceChoreographyParams(std::optional<double> durationSec, double intensity,
                                                   DeviceMotionDirection direction,
                                                   std::optional<std::int64_t> count, double spread,
                                                   double staggerSec)
    : durationSec(durationSec ? std::optional(durationRange.clamp(*durationSec)) : std::nullopt),
      intensity(intensityRange.clamp(intensity)),
      direction(direction),
      count(count ? std::optional(std::clamp(*count, minCount, maxCount)) : std::nullopt),
      spread(spreadRange.clamp(spread)),
      staggerSec(staggerRange.clamp(staggerSec)) {}

void read(const JsonReader& r, DeviceChoreographyParams& v) {
    // The fields of raw are filled directly and may be out of range until the constructor call
    // below; raw also supplies the defaults.
    DeviceChoreographyParams raw;
    r.optional("durationSec", raw.durationSec);
    r.optional("intensity", raw.intensity);
    r.optional("direction", raw.direction);
    r.optional("count", raw.count);
    r.optional("spread", raw.spread);
    r.optional("staggerSec", raw.staggerSec);
    v = DeviceChoreographyParams(raw.durationSec, raw.intensity, raw.direction, raw.count, raw.spread,
                                 raw.staggerSec);
}

void write(JsonWriter& w, const DeviceChoreographyParams& v) {
    w.field("durationSec", v.durationSec);
    // These literals have to equal the member defaults: a skipped field is read back as the
    // default, so a mismatch would change the value on a round trip.
    w.fieldUnlessEqual("intensity", v.intensity, 1.0);
    w.fieldUnlessEqual("direction", v.direction, DeviceMotionDirection::forward);
    w.field("count", v.count);
    w.fieldUnlessEqual("spread", v.spread, 1.0);
    w.fieldUnlessEqual("staggerSec", v.staggerSec, 0.14);
}

void read(const JsonReader& r, DeviceChoreographyRef& v) {
    r.required("preset", v.preset);
    r.optional("params", v.params);
}

void write(JsonWriter& w, const DeviceChoreographyRef& v) {
    w.field("preset", v.preset);
    w.field("params", v.params);
}

}  // namespace klipo
