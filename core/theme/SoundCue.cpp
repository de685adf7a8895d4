/*
 * Builds sound cues and moves them to and from JSON. The enum constructor and the decoder both end
 * in the string constructor, which is where the gain is floored.
 */
#include "core/theme/SoundCue.hpp"

#include <utility>

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

namespace {

// NaN fails `>=` and so takes the 0 branch; turning the test round to `gain < 0` would let it
// through.
double flooredGain(double gain) { return gain >= 0 ? gain : 0; }

}  // namespace

SoundCue::SoundCue(double atSec, std::string sound, double gain, std::optional<double> atBeat)
    : atSec(atSec), atBeat(atBeat), sound(std::move(sound)), gain(flooredGain(gain)) {}

// Stores the effect by its raw name, so `resolvedSound` finds the same enum value again.
SoundCue::SoundCue(double atSec, SFXCatalog::Sound sound, double gain)
    : SoundCue(atSec, std::string(rawValue(sound)), gain) {}

void read(const JsonReader& r, SoundCue& v) {
    double atSec = 0;
    r.optional("atSec", atSec);
    std::string sound = "whoosh";
    r.optional("sound", sound);
    double gain = 1.0;
    r.optional("gain", gain);
    std::optional<double> atBeat;
    r.optional("atBeat", atBeat);
    v = SoundCue(atSec, std::move(sound), gain, atBeat);
}

void write(JsonWriter& w, const SoundCue& v) {
    w.field("atSec", v.atSec);
    w.field("sound", v.sound);
    w.field("gain", v.gain);
    w.field("atBeat", v.atBeat);
}

}  // namespace klipo
