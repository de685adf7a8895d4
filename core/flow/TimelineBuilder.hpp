#pragma once

#include <optional>

#include "core/flow/Handshake.hpp"
#include "core/timeline/Timeline.hpp"

namespace klipo {

// Maps device-clock times onto the movie's clock through one shared instant
// and a rate that corrects a recorder clock running slightly fast or slow.
struct TimeMapping {
    // (stepMediaTime − goMediaTime) × rate + syncPixelTime, in movie seconds.
    static double outputSeconds(double stepMediaTime, double goMediaTime, double syncPixelTime, double rate);
    // pixelSpan ÷ deviceSpan when it lies in 0.85…1.05, otherwise 1.
    static double recorderRate(std::optional<double> pixelSpan, double deviceSpan);

    static constexpr double minimumRate = 0.85;
    static constexpr double maximumRate = 1.05;
};

struct TimelineBuilder {
    // One event per mark, sorted by index (stable). `syncPixelTime` is the
    // movie second of `report.flowStart`. Events are not filtered by time,
    // but a mark whose movie times or pixel region overflow a double is left
    // out: building never fails and its timeline can always be written.
    static Timeline build(const DoneReport& report, double syncPixelTime, const Timeline::Video& video, double rate);
};

}  // namespace klipo
