/*
 * Maps time ranges, cuts and speed segments to and from JSON, the latter two nesting a range as an
 * object of its own. The keys are read as required, and the order of the two ends is not checked
 * here.
 */
#include "core/timeline/TimeRanges.hpp"

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

void read(const JsonReader& r, TimeRangeSec& v) {
    r.required("startSec", v.startSec);
    r.required("endSec", v.endSec);
}

void write(JsonWriter& w, const TimeRangeSec& v) {
    w.field("startSec", v.startSec);
    w.field("endSec", v.endSec);
}

void read(const JsonReader& r, Cut& v) {
    r.required("kind", v.kind);
    r.required("dropRange", v.dropRange);
}

void write(JsonWriter& w, const Cut& v) {
    w.field("kind", v.kind);
    w.field("dropRange", v.dropRange);
}

// The factor is not bounded here; `RetimePlan::segments` skips one that is not positive and lifts
// one below 0.01.
void read(const JsonReader& r, RetimeSegment& v) {
    r.required("range", v.range);
    r.required("speedFactor", v.speedFactor);
}

void write(JsonWriter& w, const RetimeSegment& v) {
    w.field("range", v.range);
    w.field("speedFactor", v.speedFactor);
}

}  // namespace klipo
