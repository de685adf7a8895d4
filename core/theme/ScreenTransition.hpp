#pragma once

#include <optional>

#include "core/theme/TransitionStyle.hpp"
#include "core/theme/TransitionTiming.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;

// One transition of a reel's effects document: a window on the recording
// from `atSec` to `revealSec`, never shorter than `minimumWindowSec`.
struct ScreenTransition {
    static constexpr double minimumWindowSec = 0.05;
    // The window a document gets when it leaves out "revealSec".
    static constexpr double defaultWindowSec = 0.1;

    double atSec = 0;
    double revealSec = defaultWindowSec;
    TransitionStyle style = TransitionStyle::flip;
    std::optional<TransitionTimingSpec> timing;
    std::optional<TransitionParams> params;
    std::optional<bool> liveIncoming;

    ScreenTransition() = default;
    // Stores the fields, lifting `revealSec` to `atSec` + 0.05 when short.
    ScreenTransition(double atSec, double revealSec, TransitionStyle style,
                     std::optional<TransitionTimingSpec> timing = std::nullopt,
                     std::optional<TransitionParams> params = std::nullopt,
                     std::optional<bool> liveIncoming = std::nullopt);

    bool operator==(const ScreenTransition&) const = default;
};

// Every key optional; an unknown "style" name reads as `flip`, but a timing
// without a valid "kind" fails the whole transition. Absent optionals are
// not written.
void read(const JsonReader& r, ScreenTransition& v);
void write(JsonWriter& w, const ScreenTransition& v);

}  // namespace klipo
