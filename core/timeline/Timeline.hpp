#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/geometry/GeometryTypes.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;

// The record of one screen recording: the video's geometry and one event per
// played step. All times are seconds from the start of the recorded file.
// Read strictly: there are no defaults.
struct Timeline {
    struct Video {
        std::int64_t widthPx = 0;
        std::int64_t heightPx = 0;
        double fps = 0;
        bool operator==(const Video&) const = default;
    };

    struct Event {
        std::int64_t index = 0;
        std::string type;  // the step's interaction name; unknown text is carried unchanged
        double tSec = 0;
        std::optional<PixelRect> regionPx;  // video pixels
        std::optional<std::string> label;
        std::optional<double> actionSec;
        std::optional<double> endSec;

        Event() = default;
        Event(std::int64_t index, std::string type, double tSec, std::optional<PixelRect> regionPx,
              std::optional<std::string> label, std::optional<double> actionSec, std::optional<double> endSec)
            : index(index), type(std::move(type)), tSec(tSec), regionPx(regionPx), label(std::move(label)),
              actionSec(actionSec), endSec(endSec) {}

        bool operator==(const Event&) const = default;
    };

    Video video;
    std::vector<Event> events;

    bool operator==(const Timeline&) const = default;
};

void read(const JsonReader& r, Timeline::Video& v);
void write(JsonWriter& w, const Timeline::Video& v);
void read(const JsonReader& r, Timeline::Event& v);
void write(JsonWriter& w, const Timeline::Event& v);
void read(const JsonReader& r, Timeline& v);
void write(JsonWriter& w, const Timeline& v);

}  // namespace klipo
