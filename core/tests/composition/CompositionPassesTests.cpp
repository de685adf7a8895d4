// The road of a document through the editor: read, beats, marks, lint.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>

#include "core/composition/CompositionBeats.hpp"
#include "core/composition/CompositionLint.hpp"
#include "core/composition/CompositionMarks.hpp"
#include "core/support/JsonCoding.hpp"
#include "core/tests/composition/LintTestSupport.hpp"

namespace klipo {
namespace {

using namespace klipo::testing;
using ::testing::ElementsAre;

// Runs the passes in the order they depend on: beats become seconds, marks are resolved on that
// result, and lint reads the spec that comes out of both. Each pass must get the spec returned by
// the one before it, not the draft.
TEST(CompositionPassesTests, AnAgentsDraftGetsEveryFindingInOrder) {
    const std::filesystem::path fixtures = std::filesystem::path(KLIPO_FIXTURES_DIR) / "lint";
    const auto draft = decodeFromFile<CompositionSpec>(fixtures / "agent-draft.json");
    // Without both kinds of reference in the fixture, the later checks that none remain would hold
    // trivially.
    ASSERT_TRUE(CompositionBeats::containsBeatRefs(draft));
    ASSERT_TRUE(CompositionMarks::containsMarkRefs(draft));

    // 8 beats last 4.00 s, so a beat is 0.5 s and beat 1 lands at 0.50 s. Both findings are
    // errors, yet the pass still returns a spec free of beat references for the next pass to use.
    auto beats = CompositionBeats::resolve(draft);
    EXPECT_THAT(lines(beats.findings),
                ElementsAre("E scenes[0].durationBeats: intro: durationSec (3.00) and durationBeats (8.00 = 4.00s) "
                            "both set — pick one duration authority.",
                            "E scenes[1].layers[0].fromBeat: Beat 1.00 is 0.50s on the global clock — before this "
                            "scene starts (3.50s)."));
    EXPECT_FALSE(CompositionBeats::containsBeatRefs(beats.spec));

    auto marks = CompositionMarks::resolve(beats.spec, fixtures);
    EXPECT_TRUE(marks.findings.empty());
    EXPECT_FALSE(CompositionMarks::containsMarkRefs(marks.spec));
    const auto& caption = marks.spec.scenes[0].layers[1];
    // The mark places the caption at 3.2 s for 1.8 s. It therefore ends at 5 s in a 4 s scene,
    // which is the first finding of the lint below.
    EXPECT_DOUBLE_EQ(caption.fromSec, 3.2);
    EXPECT_DOUBLE_EQ(*caption.durationSec, 1.8);

    // ElementsAre also fixes the order: scene by scene, then layer by layer, with audio last. The
    // beat that fell before its scene shows up again here as a negative fromSec.
    EXPECT_THAT(lines(CompositionLint::lint(marks.spec)),
                ElementsAre("E scenes[0].layers[1].durationSec: Layer window ends at 5s, past the scene end (4s).",
                            "W scenes[0].layers[1].position: Text center (100, 540)px is outside the safe area "
                            "(within 806×432px of center 960, 540)).",
                            "E scenes[1].layers[0].fromSec: fromSec must be ≥ 0 (scene-local clock).",
                            "E scenes[1].layers[0].text.kinetic.preset: Unknown kinetic preset \"slamm\" — must be one "
                            "of word-pop, line-rise, blur-in, char-cascade, tracking-in, slam, fade-up, karaoke-fill, "
                            "slide-up, slide-down, slide-left, slide-right, none. → Did you mean \"slam\"?",
                            "W audio.cues[0]: Sound \"whooosh\" is neither a catalog name (whoosh, whip, ding) nor an "
                            "audio-file path — it will be skipped. → Did you mean \"whoosh\"?"));
}

// Keeps the findings whose line starts with "E ", so that a comparison ignores any warnings lint
// reports beside them.
std::vector<std::string> errorLines(const std::vector<CompositionLint::Finding>& findings) {
    std::vector<std::string> errors;
    for (const auto& line : lines(findings))
        if (line.starts_with("E ")) errors.push_back(line);
    return errors;
}

// Scene 0 timed in seconds (7 s, where it had 6 beats) among scenes timed in
// beats: the later layers' beats, on the global clock, now fall before their
// scenes. The resolution fails, so the editor holds the document as read;
// its lint names those layers, not the scene lengths still given in beats.
TEST(CompositionPassesTests, ADocumentWhoseBeatsCannotBePlacedIsLintedForWhereTheyLand) {
    const std::filesystem::path fixtures = std::filesystem::path(KLIPO_FIXTURES_DIR) / "lint";
    const auto draft = decodeFromFile<CompositionSpec>(fixtures / "seconds-among-beats.json");
    // At half a second per beat, beat 6 is 3.00 s and beat 17 is 8.50 s, both earlier than the
    // starts of their scenes.
    const std::vector<std::string> misplaced = {
        "E scenes[1].layers[0].fromBeat: Beat 6.00 is 3.00s on the global clock — before this scene starts (6.50s).",
        "E scenes[2].layers[0].fromBeat: Beat 17.00 is 8.50s on the global clock — before this scene starts "
        "(9.00s)."};
    EXPECT_EQ(lines(CompositionBeats::resolve(draft).findings), misplaced);
    // Lint gets the draft itself, with its beats still in place, and must arrive at the same two
    // messages as the resolver.
    EXPECT_EQ(errorLines(CompositionLint::lint(draft)), misplaced);
}

// Chains the three passes and joins their findings in pass order. The draft is not changed, so two
// calls on it can be compared directly.
std::vector<CompositionLint::Finding> allFindings(const CompositionSpec& draft, const std::filesystem::path& root) {
    auto beats = CompositionBeats::resolve(draft);
    auto marks = CompositionMarks::resolve(beats.spec, root);
    auto found = beats.findings;
    found.insert(found.end(), marks.findings.begin(), marks.findings.end());
    const auto linted = CompositionLint::lint(marks.spec);
    found.insert(found.end(), linted.begin(), linted.end());
    return found;
}

// Qt sets the process locale from the environment; a German user must still
// read "4.00" and "0.5", never "4,00".
TEST(CompositionPassesTests, MessagesDoNotFollowTheProcessLocale) {
    const std::filesystem::path fixtures = std::filesystem::path(KLIPO_FIXTURES_DIR) / "lint";
    const auto draft = decodeFromFile<CompositionSpec>(fixtures / "agent-draft.json");
    // A C++ program starts in the "C" locale until something calls setlocale, so this run is the
    // reference.
    const auto inC = allFindings(draft, fixtures);
    // A null argument only queries the locale. The name is copied into a string because a later
    // setlocale call may overwrite the buffer it points to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // Systems spell the encoding differently, so both names are tried. A failed call leaves the
    // locale as it was, so skipping here needs no restore.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.utf8"))
        GTEST_SKIP() << "no German locale installed";
    const auto inGerman = allFindings(draft, fixtures);
    // Restored before the comparison, so that neither a failure report nor a later test runs under
    // the German locale.
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(inGerman, inC);
}

}  // namespace
}  // namespace klipo
