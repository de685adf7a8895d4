#pragma once

#include <string_view>
#include <utility>

#include "core/support/JsonEnum.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;

// A stretch of time in seconds. Ordering is not enforced: a reversed range is
// stored as given and simply has no duration.
struct TimeRangeSec {
    double startSec = 0;
    double endSec = 0;

    TimeRangeSec() = default;
    constexpr TimeRangeSec(double startSec, double endSec) : startSec(startSec), endSec(endSec) {}

    // Never negative; a reversed range or a NaN bound gives 0.
    double durationSec() const {
        double d = endSec - startSec;
        return d >= 0 ? d : 0;
    }

    bool operator==(const TimeRangeSec&) const = default;
};

// An edit that drops a range from a screen recording.
struct Cut {
    enum class Kind { trim };

    Kind kind = Kind::trim;
    TimeRangeSec dropRange;

    Cut() = default;
    constexpr Cut(Kind kind, TimeRangeSec dropRange) : kind(kind), dropRange(dropRange) {}

    bool operator==(const Cut&) const = default;
};

// A range of the recording played at `speedFactor` times normal speed.
struct RetimeSegment {
    TimeRangeSec range;
    double speedFactor = 1;

    RetimeSegment() = default;
    constexpr RetimeSegment(TimeRangeSec range, double speedFactor) : range(range), speedFactor(speedFactor) {}

    bool operator==(const RetimeSegment&) const = default;
};

template <>
struct JsonEnum<Cut::Kind> {
    static constexpr std::string_view typeName = "Kind";
    static constexpr std::pair<Cut::Kind, std::string_view> cases[] = {{Cut::Kind::trim, "trim"}};
};

// All three are strict: every key is required and always written.
void read(const JsonReader& r, TimeRangeSec& v);
void write(JsonWriter& w, const TimeRangeSec& v);
void read(const JsonReader& r, Cut& v);
void write(JsonWriter& w, const Cut& v);
void read(const JsonReader& r, RetimeSegment& v);
void write(JsonWriter& w, const RetimeSegment& v);

}  // namespace klipo
