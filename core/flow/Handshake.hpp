#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/geometry/GeometryTypes.hpp"

namespace klipo {

// The fixed file names through which the recorder and the kit in the app meet.
struct HandshakeFile {
    static constexpr std::string_view spec = "spec.json";
    static constexpr std::string_view ready = "ready.json";
    static constexpr std::string_view go = "go.json";
    static constexpr std::string_view done = "done.json";
};

// Environment variables of the app under recording.
inline constexpr std::string_view klipoDrivenEnvKey = "KLIPO_DRIVEN";
inline constexpr std::string_view klipoSnapshotEnvKey = "KLIPO_SNAP_TO";

// The recorder's go-ahead; the kit only waits for the file to exist.
struct GoSignal {
    double issuedAt = 0;  // seconds

    GoSignal() = default;
    explicit GoSignal(double issuedAt) : issuedAt(issuedAt) {}

    bool operator==(const GoSignal&) const = default;
};

// The kit's report of one run. Every time is seconds on the device's host
// media clock, whose zero means nothing: only differences from `flowStart`
// are used. Rectangles and sizes are in points.
struct DoneReport {
    struct StepMark {
        std::int64_t index = 0;
        double startedAt = 0;  // before the step's dwell
        double endedAt = 0;
        std::optional<LogicalRect> rect;
        std::optional<std::string> type;  // an interaction's raw value
        std::optional<std::string> label;
        std::optional<double> actionAt;     // a marker blip follows it
        std::optional<double> motionEndAt;  // a marker blip follows it

        StepMark() = default;
        StepMark(std::int64_t index, double startedAt, double endedAt, std::optional<LogicalRect> rect,
                 std::optional<std::string> type, std::optional<std::string> label, std::optional<double> actionAt,
                 std::optional<double> motionEndAt)
            : index(index), startedAt(startedAt), endedAt(endedAt), rect(rect), type(std::move(type)),
              label(std::move(label)), actionAt(actionAt), motionEndAt(motionEndAt) {}

        bool operator==(const StepMark&) const = default;
    };

    double flowStart = 0;  // right after the opening sync flash was cleared
    double flowEnd = 0;    // right after the closing sync flash was cleared
    std::vector<StepMark> steps;  // in the order played
    std::optional<double> displayScale;  // screen pixels per point
    std::optional<LogicalSize> logicalSize;

    DoneReport() = default;
    DoneReport(double flowStart, double flowEnd, std::vector<StepMark> steps, std::optional<double> displayScale,
               std::optional<LogicalSize> logicalSize)
        : flowStart(flowStart), flowEnd(flowEnd), steps(std::move(steps)), displayScale(displayScale),
          logicalSize(logicalSize) {}

    bool operator==(const DoneReport&) const = default;
};

void read(const JsonReader& r, GoSignal& v);
void write(JsonWriter& w, const GoSignal& v);
void read(const JsonReader& r, DoneReport::StepMark& v);
void write(JsonWriter& w, const DoneReport::StepMark& v);
void read(const JsonReader& r, DoneReport& v);
void write(JsonWriter& w, const DoneReport& v);

}  // namespace klipo
