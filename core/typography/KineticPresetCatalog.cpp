/*
 * Turns a preset id and the speed, weight and intensity words into a KineticStyle. resolve finds
 * the preset's row, then speed multiplies its times, intensity multiplies how far its poses lie
 * from rest, and weight picks the curves and the entry length. A long text may coarsen the scope
 * on the way, with a note for each step. The tables are function-local statics that don't change
 * once built, so pointers to their rows stay valid.
 */
#include "core/typography/KineticPresetCatalog.hpp"

#include <algorithm>
#include <array>

#include "core/support/Text.hpp"
#include "core/typography/KineticMath.hpp"

namespace klipo {

namespace {

// The pose an element enters from or leaves towards, at intensity medium.
struct Pose {
    double opacity = 1;
    double offsetX = 0, offsetY = 0;
    double scale = 1;
    double blurRadiusFraction = 0;
    double trackingEm = 0;
    double motionBlur = 0;
};

// One catalog row: durations and delay in seconds at speed smooth, poses at intensity medium. Rows
// fill it by position, so a field added or moved here shifts the values in the table; trailing
// fields a row leaves out keep the defaults below.
struct Base {
    std::string_view id;
    AnimationScope scope;
    double inDurationSec, outDurationSec, staggerDelaySec;
    StaggerOrder staggerOrder = StaggerOrder::normal;
    Pose in, out;
    TimingCurve outCurve;
    ClipMask clipToBounds = ClipMask::none;
    KineticWeight defaultWeight;
    bool entryTint = false;
    bool accentOnHigh = false;
    bool idleOnHigh = false;
};

constexpr TimingCurve easeInExit = TimingCurve::bezier(0.55, 0, 1, 0.45);

// Pose values run opacity, offsetX, offsetY, scale, blurRadiusFraction, trackingEm, motionBlur, so
// slam's last 0.6 is motion blur. "fade-up" has to stay in this table: resolve falls back to it,
// and without that row it would call itself without end.
const std::vector<Base>& bases() {
    using S = AnimationScope;
    using W = KineticWeight;
    static const std::vector<Base> table = {
        {"word-pop", S::word, 0.28, 0.22, 0.09, StaggerOrder::normal, Pose{0, 0, -0.014, 0.62},
         Pose{0, 0, 0.008, 0.92}, easeInExit, ClipMask::none, W::punchy, false, true, false},
        {"line-rise", S::line, 0.5, 0.38, 0.14, StaggerOrder::normal, Pose{1, 0, 0.042, 1},
         Pose{1, 0, -0.042, 1}, TimingCurve::bezier(0.7, 0, 0.84, 0), ClipMask::line, W::elegant},
        {"blur-in", S::block, 0.6, 0.45, 0, StaggerOrder::normal, Pose{0, 0, 0, 1.04, 0.022},
         Pose{0, 0, 0, 1.02, 0.014}, easeInExit, ClipMask::none, W::elegant, false, true, false},
        {"char-cascade", S::character, 0.22, 0.3, 0.055, StaggerOrder::normal, Pose{0, 0, 0, 1, 0.012},
         Pose{0, 0, 0, 1}, easeInExit, ClipMask::none, W::elegant, false, true, false},
        {"tracking-in", S::block, 0.7, 0.5, 0, StaggerOrder::normal, Pose{0, 0, 0, 1, 0.008, 0.35},
         Pose{0, 0, 0, 1, 0, 0.18}, easeInExit, ClipMask::none, W::elegant},
        {"slam", S::block, 0.3, 0.2, 0, StaggerOrder::normal, Pose{0, 0, 0, 1.85, 0, 0, 0.6},
         Pose{0, 0, 0, 1.12}, easeInExit, ClipMask::none, W::punchy, false, false, true},
        {"fade-up", S::block, 0.55, 0.4, 0, StaggerOrder::normal, Pose{0, 0, 0.03, 1}, Pose{0, 0, -0.02, 1},
         easeInExit, ClipMask::none, W::elegant},
        {"karaoke-fill", S::word, 0.22, 0.3, 0.1, StaggerOrder::normal, Pose{1, 0, 0, 1}, Pose{0, 0, -0.01, 1},
         easeInExit, ClipMask::none, W::linear, true, false, false},
        {"slide-up", S::block, 0.5, 0.38, 0, StaggerOrder::normal, Pose{0, 0, 0.05, 1}, Pose{0, 0, -0.03, 1},
         easeInExit, ClipMask::none, W::elegant},
        {"slide-down", S::block, 0.5, 0.38, 0, StaggerOrder::normal, Pose{0, 0, -0.05, 1}, Pose{0, 0, 0.03, 1},
         easeInExit, ClipMask::none, W::elegant},
        {"slide-left", S::block, 0.5, 0.38, 0, StaggerOrder::normal, Pose{0, 0.06, 0, 1}, Pose{0, -0.04, 0, 1},
         easeInExit, ClipMask::none, W::elegant},
        {"slide-right", S::block, 0.5, 0.38, 0, StaggerOrder::normal, Pose{0, -0.06, 0, 1}, Pose{0, 0.04, 0, 1},
         easeInExit, ClipMask::none, W::elegant},
        {"none", S::block, 0, 0, 0, StaggerOrder::normal, Pose{1, 0, 0, 1}, Pose{1, 0, 0, 1},
         TimingCurve::linear(), ClipMask::none, W::linear},
    };
    return table;
}

// Exact, case-sensitive.
const Base* base(std::string_view id) {
    for (const auto& b : bases())
        if (b.id == id) return &b;
    return nullptr;
}

double limited(double x, double lower, double upper) { return std::clamp(x, lower, upper); }

// The pose scaled by the intensity factor, with the catalog's limits.
KineticPhase posedPhase(const Pose& pose, double factor, ClipMask clip) {
    KineticPhase phase;
    // Not scaled by intensity: an element that enters from 0 still starts fully transparent at
    // low.
    phase.opacity = pose.opacity;
    phase.offset = {limited(pose.offsetX * factor, -0.12, 0.12), limited(pose.offsetY * factor, -0.12, 0.12)};
    // Only the distance from 1 is scaled: word-pop's 0.62 becomes 0.772 at low (1 - 0.38 * 0.6)
    // and 0.449 at high. Slam's 1.85 reaches 2.2325 at high, still under the 2.4 limit.
    phase.scale = limited(1 + (pose.scale - 1) * factor, 0.3, 2.4);
    phase.trackingEm = pose.trackingEm * factor;
    phase.blurRadiusFraction = limited(pose.blurRadiusFraction * factor, 0, 0.05);
    phase.motionBlur = limited(pose.motionBlur * factor, 0, 1);
    phase.clipToBounds = clip;
    return phase;
}

// Multiplies durations and the stagger delay, so a smaller factor is faster. The return after the
// switch serves a value outside the enumerators.
double speedFactor(KineticSpeed speed) {
    switch (speed) {
        case KineticSpeed::snap: return 0.65;
        case KineticSpeed::smooth: return 1.0;
        case KineticSpeed::glacial: return 1.6;
    }
    return 1.0;
}

double intensityFactor(KineticIntensity intensity) {
    switch (intensity) {
        case KineticIntensity::low: return 0.6;
        case KineticIntensity::medium: return 1.0;
        case KineticIntensity::high: return 1.45;
    }
    return 1.0;
}

// Moves each channel the given share of its way to 1, alpha included: 0.2 with amount 0.45 gives
// 0.2 + 0.45 * 0.8 = 0.56.
RGBAColor towardsWhite(const RGBAColor& c, double amount) {
    return {c.r + amount * (1 - c.r), c.g + amount * (1 - c.g), c.b + amount * (1 - c.b), c.a + amount * (1 - c.a)};
}

}  // namespace

// Repeats the ids of bases() by hand, in the same order, so a new preset needs a row in both.
// Listed only here, it would resolve to fade-up; only in bases(), it would resolve but not be
// listed.
const std::vector<KineticPresetCatalog::Entry>& KineticPresetCatalog::presets() {
    static const std::vector<Entry> entries = {
        {"word-pop", "Word Pop"},       {"line-rise", "Line Rise"},     {"blur-in", "Blur In"},
        {"char-cascade", "Char Cascade"}, {"tracking-in", "Tracking In"}, {"slam", "Slam"},
        {"fade-up", "Fade Up"},         {"karaoke-fill", "Karaoke Fill"}, {"slide-up", "Slide Up"},
        {"slide-down", "Slide Down"},   {"slide-left", "Slide Left"},   {"slide-right", "Slide Right"},
        {"none", "None"},
    };
    return entries;
}

KineticPresetCatalog::Resolution KineticPresetCatalog::resolve(std::string_view presetID, KineticSpeed speed,
                                                               std::optional<KineticWeight> weight,
                                                               KineticIntensity intensity,
                                                               std::optional<std::string_view> text,
                                                               std::int64_t seed, std::optional<RGBAColor> accent) {
    const Base* b = base(presetID);
    if (!b) {
        // The style then carries presetID "fade-up", so the note is the one place that keeps the
        // requested id. With no weight given, fade-up's own elegant applies.
        Resolution fallback = resolve("fade-up", speed, weight, intensity, text, seed, accent);
        fallback.notes.insert(fallback.notes.begin(), "unknown preset '" + std::string(presetID) + "' \u2192 fade-up");
        return fallback;
    }

    Resolution result;
    KineticStyle& style = result.style;

    AnimationScope scope = b->scope;
    if (text) {
        // The two checks run in this order so that one text can coarsen twice: 40 characters in 7
        // words go from character to word to line and leave two notes. Block and line scopes pass
        // through unchanged.
        if (scope == AnimationScope::character) {
            std::size_t characters = Text::graphemeCount(*text);
            if (characters > 14) {
                result.notes.push_back("character\u2192word (" + std::to_string(characters) + " chars > 14)");
                scope = AnimationScope::word;
            }
        }
        if (scope == AnimationScope::word) {
            std::size_t words = KineticMath::words(*text).size();
            if (words > 5) {
                result.notes.push_back("word\u2192line (" + std::to_string(words) + " words > 5)");
                scope = AnimationScope::line;
            }
        }
    }

    const KineticWeight effectiveWeight = weight.value_or(b->defaultWeight);
    const double s = speedFactor(speed);
    const double f = intensityFactor(intensity);

    const double d = b->inDurationSec * s;
    TimingCurve entryCurve = TimingCurve::linear();
    TimingCurve exitCurve = b->outCurve;
    double entryLength = d;
    switch (effectiveWeight) {
        case KineticWeight::punchy:
            // The spring's response is d and the entrance lasts two of those periods, so word-pop
            // at smooth has d = 0.28 and enters in 0.56 s. The exit isn't lengthened.
            entryCurve = TimingCurve::spring(d, 0.62);
            entryLength = 2 * d;  // two periods of the spring
            break;
        case KineticWeight::elegant:
            entryCurve = TimingCurve::bezier(0.16, 1, 0.3, 1);
            break;
        case KineticWeight::linear:
            // Linear is the one weight that also replaces the row's exit curve.
            exitCurve = TimingCurve::linear();
            break;
    }

    const double delay = b->staggerDelaySec * s;
    if (delay > 0) {
        // Share of an element's entrance still to run when the next one starts: word-pop at smooth
        // and punchy gives 1 - 0.09 / 0.56, about 0.84. It needs the final entryLength, so it
        // comes after the switch. A delay longer than the entrance clamps to 0.
        double overlap = entryLength > 0 ? KineticMath::clamp01(1 - delay / entryLength) : 0;
        style.stagger = Stagger(delay, b->staggerOrder, overlap, seed);
    } else {
        style.stagger = Stagger(0, StaggerOrder::normal, 0, seed);
    }

    style.inPhase = posedPhase(b->in, f, b->clipToBounds);
    style.inPhase.curve = entryCurve;
    style.inPhase.durationSec = std::max(entryLength, 0.0);
    if (b->entryTint)
        style.inPhase.color = RGBAColor(1, 1, 1, 0.42);
    else if (b->accentOnHigh && intensity == KineticIntensity::high && accent)
        style.inPhase.color = towardsWhite(*accent, 0.45);

    if (b->idleOnHigh && intensity == KineticIntensity::high)
        style.idle = IdlePhase(IdlePhase::Target::position, 0.0025, 1.1, seed);

    style.outPhase = posedPhase(b->out, f, b->clipToBounds);
    style.outPhase.curve = exitCurve;
    style.outPhase.durationSec = std::max(b->outDurationSec * s, 0.0);

    style.presetID = std::string(b->id);
    style.speed = speed;
    style.weight = effectiveWeight;
    style.intensity = intensity;
    style.scope = scope;
    return result;
}

}  // namespace klipo
