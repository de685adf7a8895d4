/*
 * Decodes and encodes one transition window and keeps it from getting too short. Decoding gathers
 * the keys into locals and passes them through the full constructor, so a decoded window obeys the
 * same floor as one built in code. Encoding writes the stored fields, so the lifted end is what
 * gets saved.
 */
#include "core/theme/ScreenTransition.hpp"

#include <string>
#include <utility>

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

namespace {

// NaN in `revealSec` also takes the floor: the comparison fails.
double flooredReveal(double atSec, double revealSec) {
    const double floor = atSec + ScreenTransition::minimumWindowSec;
    // With `atSec` 2, a `revealSec` of 2.01 becomes 2.05, while 2.3 is kept.
    return floor <= revealSec ? revealSec : floor;
}

}  // namespace

ScreenTransition::ScreenTransition(double atSec, double revealSec, TransitionStyle style,
                                   std::optional<TransitionTimingSpec> timing,
                                   std::optional<TransitionParams> params, std::optional<bool> liveIncoming)
    : atSec(atSec),
      revealSec(flooredReveal(atSec, revealSec)),
      style(style),
      timing(std::move(timing)),
      params(std::move(params)),
      liveIncoming(liveIncoming) {}

void read(const JsonReader& r, ScreenTransition& v) {
    double atSec = 0;
    r.optional("atSec", atSec);
    // The default end hangs on the start, so "atSec" must be read first: 3 without a "revealSec"
    // gives 3.1.
    double revealSec = atSec + ScreenTransition::defaultWindowSec;
    r.optional("revealSec", revealSec);
    std::string styleName;
    r.optional("style", styleName);
    std::optional<TransitionTimingSpec> timing;
    r.optional("timing", timing);
    std::optional<TransitionParams> params;
    r.optional("params", params);
    std::optional<bool> liveIncoming;
    r.optional("liveIncoming", liveIncoming);
    // Replaces `v` whole, so nothing it held before survives for a key left out.
    v = ScreenTransition(atSec, revealSec, transitionStyle(styleName).value_or(TransitionStyle::flip), timing,
                         params, liveIncoming);
}

void write(JsonWriter& w, const ScreenTransition& v) {
    w.field("atSec", v.atSec);
    w.field("revealSec", v.revealSec);
    w.field("style", v.style);
    w.field("timing", v.timing);
    w.field("params", v.params);
    w.field("liveIncoming", v.liveIncoming);
}

}  // namespace klipo
