/*
 * Constructs the two kinds of animation phase and converts them to and from JSON while keeping
 * their numeric bounds. Construction and decoding share the same bounding helpers, so both routes
 * obey the same limits. Decoding starts from a default phase and replaces the target as a whole at
 * the end. The fields are public, so a value assigned later is not checked again.
 */
#include "core/typography/KineticPhases.hpp"

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

namespace {

// A non-number counts as the lower bound.
double atLeast(double x, double lower) { return x >= lower ? x : lower; }

// The upper test is false for a non-number, which then falls to the lower bound: for 0.01…30, 50
// gives 30 and a non-number gives 0.01.
double within(double x, double lower, double upper) { return x > upper ? upper : atLeast(x, lower); }

}  // namespace

KineticPhase::KineticPhase(double durationSec, TimingCurve curve, double opacity, NormalizedVec2 offset,
                           double scale, Vector3 rotationDeg, double skewXDeg, double skewYDeg,
                           double trackingEm, double blurRadiusFraction, ClipMask clipToBounds,
                           double motionBlur, std::optional<RGBAColor> color)
    : durationSec(atLeast(durationSec, 0)),
      curve(curve),
      opacity(opacity),
      offset(offset),
      scale(scale),
      rotationDeg(rotationDeg),
      skewXDeg(skewXDeg),
      skewYDeg(skewYDeg),
      trackingEm(trackingEm),
      blurRadiusFraction(blurRadiusFraction),
      clipToBounds(clipToBounds),
      motionBlur(motionBlur),
      color(color) {}

const KineticPhase& KineticPhase::identity() {
    // Built from the member defaults, so changing a default in KineticPhase changes what this
    // returns.
    static const KineticPhase phase;
    return phase;
}

IdlePhase::IdlePhase(Target target, double amplitude, double frequencyHz, std::int64_t seed)
    : target(target), amplitude(atLeast(amplitude, 0)), frequencyHz(within(frequencyHz, 0.01, 30)), seed(seed) {}

void read(const JsonReader& r, KineticPhase& v) {
    KineticPhase p;
    // The fields are filled one by one without the bounding constructor, so the lower bound is
    // applied here.
    r.optional("durationSec", p.durationSec, [](double x) { return atLeast(x, 0); });
    r.optional("curve", p.curve);
    r.optional("opacity", p.opacity);
    r.optional("offset", p.offset);
    r.optional("scale", p.scale);
    r.optional("rotationDeg", p.rotationDeg);
    r.optional("skewXDeg", p.skewXDeg);
    r.optional("skewYDeg", p.skewYDeg);
    r.optional("trackingEm", p.trackingEm);
    r.optional("blurRadiusFraction", p.blurRadiusFraction);
    r.optional("clipToBounds", p.clipToBounds);
    r.optional("motionBlur", p.motionBlur);
    r.optional("color", p.color);
    v = std::move(p);
}

// The keys must match those in read, or a field would be lost on the way back.
void write(JsonWriter& w, const KineticPhase& v) {
    w.field("durationSec", v.durationSec);
    w.field("curve", v.curve);
    w.field("opacity", v.opacity);
    w.field("offset", v.offset);
    w.field("scale", v.scale);
    w.field("rotationDeg", v.rotationDeg);
    w.field("skewXDeg", v.skewXDeg);
    w.field("skewYDeg", v.skewYDeg);
    w.field("trackingEm", v.trackingEm);
    w.field("blurRadiusFraction", v.blurRadiusFraction);
    w.field("clipToBounds", v.clipToBounds);
    w.field("motionBlur", v.motionBlur);
    w.field("color", v.color);
}

void read(const JsonReader& r, IdlePhase& v) {
    IdlePhase p;
    r.optional("target", p.target);
    r.optional("amplitude", p.amplitude);
    r.optional("frequencyHz", p.frequencyHz);
    r.optional("seed", p.seed);
    // The raw values go through the constructor, which bounds amplitude and frequency; assigning p
    // directly would let out-of-range input through.
    v = IdlePhase(p.target, p.amplitude, p.frequencyHz, p.seed);
}

void write(JsonWriter& w, const IdlePhase& v) {
    w.field("target", v.target);
    w.field("amplitude", v.amplitude);
    w.field("frequencyHz", v.frequencyHz);
    w.field("seed", v.seed);
}

}  // namespace klipo
