/*
 * Converts the go signal and the run report between JSON and structs. Reading separates what a
 * report cannot do without, namely the flow's bounds, the step list and each step's index and
 * times, from details that may be missing. `TimelineBuilder` later fills or skips those missing
 * details.
 */
#include "core/flow/Handshake.hpp"

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

void read(const JsonReader& r, GoSignal& v) { r.required("issuedAt", v.issuedAt); }

void write(JsonWriter& w, const GoSignal& v) { w.field("issuedAt", v.issuedAt); }

void read(const JsonReader& r, DoneReport::StepMark& v) {
    r.required("index", v.index);
    r.required("startedAt", v.startedAt);
    r.required("endedAt", v.endedAt);
    // From here on a mark may be incomplete: the timeline builder uses "tap" for a missing type
    // and carries the other gaps over as absent values.
    r.optional("rect", v.rect);
    r.optional("type", v.type);
    r.optional("label", v.label);
    r.optional("actionAt", v.actionAt);
    r.optional("motionEndAt", v.motionEndAt);
}

void write(JsonWriter& w, const DoneReport::StepMark& v) {
    w.field("index", v.index);
    w.field("startedAt", v.startedAt);
    w.field("endedAt", v.endedAt);
    w.field("rect", v.rect);
    w.field("type", v.type);
    w.field("label", v.label);
    w.field("actionAt", v.actionAt);
    w.field("motionEndAt", v.motionEndAt);
}

void read(const JsonReader& r, DoneReport& v) {
    r.required("flowStart", v.flowStart);
    r.required("flowEnd", v.flowEnd);
    r.required("steps", v.steps);
    r.optional("displayScale", v.displayScale);
    r.optional("logicalSize", v.logicalSize);
}

void write(JsonWriter& w, const DoneReport& v) {
    w.field("flowStart", v.flowStart);
    w.field("flowEnd", v.flowEnd);
    // Needs the plain `field` call, since read requires `steps` even for a run that played none.
    w.field("steps", v.steps);
    w.field("displayScale", v.displayScale);
    w.field("logicalSize", v.logicalSize);
}

}  // namespace klipo
