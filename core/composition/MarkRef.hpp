#pragma once

#include <optional>
#include <string>
#include <utility>

namespace klipo {

class JsonReader;
class JsonWriter;

// A named moment of a device layer's screen recording, used instead of a time
// in seconds. `mark` is a timeline event's label, optionally followed by
// "#end" for the end of that step's motion.
struct MarkRef {
    std::string mark;
    // The id of the device layer whose recording holds the mark; absent means
    // the scene's only device layer (or the layer holding the reference).
    std::optional<std::string> clip;
    double offsetSec = 0;  // seconds, may be negative

    MarkRef() = default;
    MarkRef(std::string mark, std::optional<std::string> clip = std::nullopt, double offsetSec = 0)
        : mark(std::move(mark)), clip(std::move(clip)), offsetSec(offsetSec) {}

    bool operator==(const MarkRef&) const = default;
};

// A bare JSON string is the short form (no clip, offset 0) and is also how a
// reference without clip and offset is written back.
void read(const JsonReader& r, MarkRef& v);
void write(JsonWriter& w, const MarkRef& v);

}  // namespace klipo
