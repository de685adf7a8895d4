/*
 * Converts a recording's timeline to and from JSON, with a reading and a writing function for the
 * video, for an event and for the whole. The outermost pair passes the video and the event list on
 * as nested values. Each pair must spell its keys alike, or written data could not be read back.
 */
#include "core/timeline/Timeline.hpp"

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

void read(const JsonReader& r, Timeline::Video& v) {
    r.required("widthPx", v.widthPx);
    r.required("heightPx", v.heightPx);
    r.required("fps", v.fps);
}

void write(JsonWriter& w, const Timeline::Video& v) {
    w.field("widthPx", v.widthPx);
    w.field("heightPx", v.heightPx);
    w.field("fps", v.fps);
}

void read(const JsonReader& r, Timeline::Event& v) {
    r.required("index", v.index);
    r.required("type", v.type);
    r.required("tSec", v.tSec);
    r.optional("regionPx", v.regionPx);
    r.optional("label", v.label);
    r.optional("actionSec", v.actionSec);
    r.optional("endSec", v.endSec);
}

void write(JsonWriter& w, const Timeline::Event& v) {
    w.field("index", v.index);
    w.field("type", v.type);
    w.field("tSec", v.tSec);
    w.field("regionPx", v.regionPx);
    w.field("label", v.label);
    w.field("actionSec", v.actionSec);
    w.field("endSec", v.endSec);
}

// A recording without events still needs its "events" key, since both keys are required.
void read(const JsonReader& r, Timeline& v) {
    r.required("video", v.video);
    r.required("events", v.events);
}

void write(JsonWriter& w, const Timeline& v) {
    w.field("video", v.video);
    w.field("events", v.events);
}

}  // namespace klipo
