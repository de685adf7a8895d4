/*
 * Exercises the resolver that turns a preset id plus speed, weight, intensity, text, seed and
 * accent into a finished KineticStyle with notes. The tests vary one input at a time against a
 * smooth, medium baseline, then combine them for fallback and JSON round trips. Expected numbers
 * are literals, so a change to a preset's base values or to a scaling factor shows up here. Notes
 * report what the resolver changed on its own: an unknown id or a coarser scope.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/support/JsonCoding.hpp"
#include "core/typography/KineticPresetCatalog.hpp"

namespace klipo {
namespace {

using Catalog = KineticPresetCatalog;
constexpr auto smooth = KineticSpeed::smooth;
constexpr auto medium = KineticIntensity::medium;
constexpr auto high = KineticIntensity::high;
constexpr auto low = KineticIntensity::low;

// Supplies the baseline for arguments a test leaves out. An unset weight lets the preset use its
// own, punchy for word-pop and linear for karaoke-fill. An unset text means the scope is not
// adapted. The default seed of 7 is the one that appears in the expected Stagger values below.
Catalog::Resolution resolve(std::string_view id, KineticSpeed speed = smooth,
                            std::optional<KineticWeight> weight = std::nullopt, KineticIntensity intensity = medium,
                            std::optional<std::string_view> text = std::nullopt, std::int64_t seed = 7,
                            std::optional<RGBAColor> accent = std::nullopt) {
    return Catalog::resolve(id, speed, weight, intensity, text, seed, accent);
}

TEST(KineticPresetCatalog, ListsThirteenPresetsInOrder) {
    const auto& presets = Catalog::presets();
    ASSERT_EQ(presets.size(), 13u);
    EXPECT_EQ(presets.front(), (Catalog::Entry{"word-pop", "Word Pop"}));
    EXPECT_EQ(presets[3], (Catalog::Entry{"char-cascade", "Char Cascade"}));
    EXPECT_EQ(presets.back(), (Catalog::Entry{"none", "None"}));
    for (const auto& entry : presets) {
        // With a known id and no text there is nothing to report, so a note here would mean that a
        // listed id was not recognised or that the scope was changed without cause.
        auto r = resolve(entry.id);
        EXPECT_EQ(r.style.presetID, entry.id);
        EXPECT_TRUE(r.notes.empty()) << entry.id;
    }
}

TEST(KineticPresetCatalog, WordPopAtSmoothMedium) {
    auto r = resolve("word-pop");
    const auto& s = r.style;
    EXPECT_TRUE(r.notes.empty());
    EXPECT_EQ(s.scope, AnimationScope::word);
    EXPECT_EQ(s.weight, KineticWeight::punchy);
    EXPECT_EQ(s.speed, smooth);
    EXPECT_EQ(s.intensity, medium);
    EXPECT_DOUBLE_EQ(s.inPhase.durationSec, 0.56);
    EXPECT_EQ(s.inPhase.curve, TimingCurve::spring(0.28, 0.62));
    EXPECT_DOUBLE_EQ(s.stagger.delaySec, 0.09);
    // Overlap is the share of the entry not taken up by the delay: 1 - 0.09 / 0.56 = 0.8392857.
    EXPECT_DOUBLE_EQ(s.stagger.overlap, 0.8392857142857143);
    EXPECT_EQ(s.stagger.order, StaggerOrder::normal);
    EXPECT_EQ(s.stagger.seed, 7);
    EXPECT_EQ(s.inPhase.opacity, 0);
    EXPECT_EQ(s.inPhase.offset, (NormalizedVec2{0, -0.014}));
    EXPECT_DOUBLE_EQ(s.inPhase.scale, 0.62);
    EXPECT_DOUBLE_EQ(s.outPhase.durationSec, 0.22);
    EXPECT_EQ(s.outPhase.curve, TimingCurve::bezier(0.55, 0, 1, 0.45));
    EXPECT_EQ(s.outPhase.opacity, 0);
    EXPECT_EQ(s.outPhase.offset, (NormalizedVec2{0, 0.008}));
    EXPECT_DOUBLE_EQ(s.outPhase.scale, 0.92);
    EXPECT_EQ(s.idle, std::nullopt);
    EXPECT_EQ(s.inPhase.color, std::nullopt);
    EXPECT_EQ(s.outPhase.color, std::nullopt);
    EXPECT_EQ(s.inPhase.rotationDeg, Vector3{});
    EXPECT_EQ(s.outPhase.motionBlur, 0);

    // Snap multiplies times by 0.65: 0.56 becomes 0.364, the delay 0.09 becomes 0.0585 and the
    // exit 0.22 becomes 0.143. The spring response shrinks with them, 0.28 to 0.182, which keeps
    // the entry at twice the response.
    auto snap = resolve("word-pop", KineticSpeed::snap).style;
    EXPECT_DOUBLE_EQ(snap.inPhase.durationSec, 0.364);
    EXPECT_DOUBLE_EQ(snap.inPhase.curve.asSpring()->response, 0.182);
    EXPECT_DOUBLE_EQ(snap.stagger.delaySec, 0.0585);
    EXPECT_DOUBLE_EQ(snap.outPhase.durationSec, 0.143);
}

TEST(KineticPresetCatalog, IntensityScalesPosesWithinLimits) {
    // High intensity multiplies by 1.45, but a scale moves by its distance from 1, not by its
    // whole value: 1 + 0.85 * 1.45 = 2.2325. The negative seed has to reach the idle phase
    // unchanged.
    auto slamHigh = resolve("slam", smooth, std::nullopt, high, std::nullopt, -5).style;
    EXPECT_DOUBLE_EQ(slamHigh.inPhase.scale, 2.2325);
    EXPECT_DOUBLE_EQ(slamHigh.inPhase.motionBlur, 0.87);
    EXPECT_EQ(slamHigh.idle, IdlePhase(IdlePhase::Target::position, 0.0025, 1.1, -5));
    // At medium intensity slam has no idle motion; the shake above comes with high.
    EXPECT_EQ(resolve("slam").style.idle, std::nullopt);

    // Low multiplies by 0.6 and high by 1.45, so a base of 0.06 gives 0.036 and 0.087. The exit
    // offset keeps its negative sign while it grows.
    EXPECT_DOUBLE_EQ(resolve("slide-left", smooth, std::nullopt, low).style.inPhase.offset.x, 0.036);
    EXPECT_DOUBLE_EQ(resolve("slide-left", smooth, std::nullopt, high).style.inPhase.offset.x, 0.087);
    EXPECT_DOUBLE_EQ(resolve("slide-left", smooth, std::nullopt, high).style.outPhase.offset.x, -0.058);
    // Word-pop starts 0.38 below full size at medium. High gives 1 - 0.38 * 1.45 = 0.449 and low
    // gives 1 - 0.38 * 0.6 = 0.772.
    EXPECT_DOUBLE_EQ(resolve("word-pop", smooth, std::nullopt, high).style.inPhase.scale, 0.449);
    EXPECT_DOUBLE_EQ(resolve("word-pop", smooth, std::nullopt, low).style.inPhase.scale, 0.772);

    auto tracking = resolve("tracking-in", smooth, std::nullopt, high).style;
    EXPECT_DOUBLE_EQ(tracking.inPhase.trackingEm, 0.5075);  // tracking is not limited
    EXPECT_DOUBLE_EQ(tracking.inPhase.blurRadiusFraction, 0.0116);
    EXPECT_DOUBLE_EQ(tracking.outPhase.trackingEm, 0.261);
    EXPECT_DOUBLE_EQ(resolve("blur-in", smooth, std::nullopt, high).style.inPhase.blurRadiusFraction, 0.0319);
    EXPECT_EQ(resolve("line-rise").style.inPhase.clipToBounds, ClipMask::line);
    EXPECT_EQ(resolve("line-rise").style.outPhase.clipToBounds, ClipMask::line);
    // The line is hidden by its clip mask and not by fading, so opacity stays at 1.
    EXPECT_EQ(resolve("line-rise").style.inPhase.opacity, 1);
}

TEST(KineticPresetCatalog, WeightChoosesTheCurves) {
    auto karaoke = resolve("karaoke-fill").style;
    EXPECT_EQ(karaoke.scope, AnimationScope::word);
    EXPECT_EQ(karaoke.weight, KineticWeight::linear);
    EXPECT_EQ(karaoke.inPhase.curve, TimingCurve::linear());
    EXPECT_EQ(karaoke.outPhase.curve, TimingCurve::linear());
    EXPECT_EQ(karaoke.inPhase.color, RGBAColor(1, 1, 1, 0.42));

    // An explicit weight overrides the preset's own. The entry then lasts twice the spring
    // response, 2 * 0.22 = 0.44, and the exit takes the same bezier as word-pop. The fill colour
    // keeps its alpha of 0.42 even at high intensity.
    auto punchyKaraoke = resolve("karaoke-fill", smooth, KineticWeight::punchy, high).style;
    EXPECT_EQ(punchyKaraoke.inPhase.curve, TimingCurve::spring(0.22, 0.62));
    EXPECT_DOUBLE_EQ(punchyKaraoke.inPhase.durationSec, 0.44);
    EXPECT_EQ(punchyKaraoke.outPhase.curve, TimingCurve::bezier(0.55, 0, 1, 0.45));
    EXPECT_EQ(punchyKaraoke.inPhase.color, RGBAColor(1, 1, 1, 0.42));

    // Forcing linear swaps both curves and uses durations of 0.55 and 0.4.
    auto linearFade = resolve("fade-up", smooth, KineticWeight::linear).style;
    EXPECT_EQ(linearFade.inPhase.curve, TimingCurve::linear());
    EXPECT_EQ(linearFade.outPhase.curve, TimingCurve::linear());
    EXPECT_DOUBLE_EQ(linearFade.inPhase.durationSec, 0.55);
    EXPECT_DOUBLE_EQ(linearFade.outPhase.durationSec, 0.4);

    // Without a given weight fade-up eases with a bezier. Glacial stretches its entry by 1.6: 0.55
    // * 1.6 = 0.88.
    auto elegant = resolve("fade-up", KineticSpeed::glacial).style;
    EXPECT_EQ(elegant.inPhase.curve, TimingCurve::bezier(0.16, 1, 0.3, 1));
    EXPECT_DOUBLE_EQ(elegant.inPhase.durationSec, 0.88);
    // A block has no elements to spread out, so delay and overlap are 0, yet the seed is still
    // stored.
    EXPECT_EQ(elegant.stagger, Stagger(0, StaggerOrder::normal, 0, 7));
}

TEST(KineticPresetCatalog, AccentTintsOnlyAtHighIntensity) {
    // A black accent makes the mix easy to read: each channel keeps 0.45 of white and takes 0.55
    // of the accent, so 0.45 + 0 = 0.45. Alpha stays at 1.
    auto withAccent = resolve("blur-in", smooth, std::nullopt, high, std::nullopt, 7, RGBAColor(0, 0, 0, 1)).style;
    ASSERT_TRUE(withAccent.inPhase.color.has_value());
    EXPECT_DOUBLE_EQ(withAccent.inPhase.color->r, 0.45);
    EXPECT_DOUBLE_EQ(withAccent.inPhase.color->g, 0.45);
    EXPECT_DOUBLE_EQ(withAccent.inPhase.color->b, 0.45);
    EXPECT_DOUBLE_EQ(withAccent.inPhase.color->a, 1);
    EXPECT_EQ(withAccent.outPhase.color, std::nullopt);
    EXPECT_EQ(resolve("blur-in", smooth, std::nullopt, high).style.inPhase.color, std::nullopt);
    EXPECT_EQ(resolve("blur-in", smooth, std::nullopt, medium, std::nullopt, 7, RGBAColor::black).style.inPhase.color,
              std::nullopt);
    // High intensity and an accent are not enough by themselves; slam stays untinted with both.
    EXPECT_EQ(resolve("slam", smooth, std::nullopt, high, std::nullopt, 7, RGBAColor::black).style.inPhase.color,
              std::nullopt);
}

TEST(KineticPresetCatalog, AdaptsCharacterAndWordScopesToTheText) {
    struct Case {
        const char* id;
        const char* text;
        AnimationScope scope;
        std::vector<std::string> notes;
    };
    // Limits are inclusive: 14 characters or 5 words still fit, one more moves to the next coarser
    // scope. Spaces count as characters here, so "Ship it faster today" has 20 and drops to word,
    // where its 4 words fit. "a b c d e f g h" has 15 characters and then 8 words, so it falls
    // twice and leaves two notes in that order. Line and block scopes stay as they are, however
    // long the text.
    const Case cases[] = {
        {"char-cascade", "Ship it faster today", AnimationScope::word, {"character→word (20 chars > 14)"}},
        {"char-cascade", "a b c d e f g h", AnimationScope::line,
         {"character→word (15 chars > 14)", "word→line (8 words > 5)"}},
        {"char-cascade", "Fourteen chars", AnimationScope::character, {}},
        {"char-cascade", "\u00E9\u0301\u00E9\u0301 ok", AnimationScope::character, {}},  // 5 user-perceived characters
        {"word-pop", "one two three four five", AnimationScope::word, {}},
        {"word-pop", "one two three four five six", AnimationScope::line, {"word→line (6 words > 5)"}},
        {"line-rise", "one two three four five six seven eight nine ten eleven twelve", AnimationScope::line, {}},
        {"fade-up", "one two three four five six", AnimationScope::block, {}},
    };
    for (const auto& c : cases) {
        auto r = resolve(c.id, smooth, std::nullopt, medium, std::string_view(c.text));
        EXPECT_EQ(r.style.scope, c.scope) << c.id << " " << c.text;
        EXPECT_EQ(r.notes, c.notes) << c.id << " " << c.text;
    }
}

TEST(KineticPresetCatalog, UnknownIdResolvesFadeUpWithANoteFirst) {
    // Ids have to match exactly: a different case, a leading space or an empty id counts as
    // unknown. The remaining arguments must still apply to the fallback, so the result is compared
    // with fade-up resolved from the same inputs.
    for (const char* id : {"wobble", "Word-Pop", " slam", ""}) {
        auto r = resolve(id, KineticSpeed::glacial, KineticWeight::punchy, high, std::string_view("a b c d e f"));
        auto expected = resolve("fade-up", KineticSpeed::glacial, KineticWeight::punchy, high,
                                std::string_view("a b c d e f"));
        EXPECT_EQ(r.style, expected.style) << id;
        // Stops the test before front() is called on an empty vector, which would be undefined
        // behaviour.
        ASSERT_FALSE(r.notes.empty());
        EXPECT_EQ(r.notes.front(), "unknown preset '" + std::string(id) + "' → fade-up");
        EXPECT_EQ(r.style.presetID, "fade-up");
    }
}

TEST(KineticPresetCatalog, ResolvedStylesRoundTripThroughJson) {
    const RGBAColor accent(0.2, 0.6, 0.9, 1);
    // Thirteen presets, two speeds and two intensities make 52 styles. Equality is exact, so
    // scaled doubles such as 0.0585 have to survive being written as text. The negative seed and
    // the accent also bring signed values and the optional colour into the round trip.
    for (const auto& entry : Catalog::presets())
        for (auto speed : {KineticSpeed::snap, KineticSpeed::glacial})
            for (auto intensity : {low, high}) {
                auto style = resolve(entry.id, speed, std::nullopt, intensity, std::nullopt, -31, accent).style;
                EXPECT_EQ(decode<KineticStyle>(encodedJSON(style)), style) << entry.id;
            }
}

TEST(KineticPresetCatalog, NoneJustShows) {
    // The slowest speed and high intensity are chosen on purpose: scaling a duration of 0 or a
    // pose that is already at rest must still change nothing.
    auto s = resolve("none", KineticSpeed::glacial, std::nullopt, high).style;
    EXPECT_EQ(s.inPhase.durationSec, 0);
    EXPECT_EQ(s.outPhase.durationSec, 0);
    EXPECT_EQ(s.inPhase.curve, TimingCurve::linear());
    EXPECT_EQ(s.outPhase.curve, TimingCurve::linear());
    EXPECT_EQ(s.inPhase.opacity, 1);
    EXPECT_EQ(s.outPhase.opacity, 1);
    EXPECT_EQ(s.inPhase.scale, 1);
    EXPECT_EQ(s.stagger, Stagger(0, StaggerOrder::normal, 0, 7));
    EXPECT_EQ(s.idle, std::nullopt);
}

}  // namespace
}  // namespace klipo
