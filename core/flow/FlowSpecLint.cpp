/*
 * Checks a loaded flow for mistakes and questionable choices and collects them as errors and
 * warnings. lint passes one Sink through the rules: the flow's typography block, its cards, each
 * step's own block, then the transitions across all steps. Most rules look at one item, while the
 * card pacing and transition rules first gather a list and then judge it as a whole. No rule stops
 * the ones after it, so one mistake can yield several findings. summary is independent of the lint
 * and only describes the typography.
 */
#include "core/flow/FlowSpecLint.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>

#include <fmt/format.h>

#include "core/support/NumberText.hpp"
#include "core/support/Text.hpp"
#include "core/typography/KineticMath.hpp"

namespace klipo {

using Level = FlowSpecLint::Finding::Level;
using KV = KineticVocabulary;

namespace {

using Finding = FlowSpecLint::Finding;

// The findings of one lint call; every rule appends here.
struct Sink {
    std::vector<Finding> findings;
    void err(std::string message) { findings.emplace_back(Level::error, std::move(message)); }
    void warn(std::string message) { findings.emplace_back(Level::warning, std::move(message)); }
    void unknown(const std::optional<std::string>& word, const KV::Words& words, const std::string& field) {
        // An absent word is fine, because the field is then left to its default; only a word that
        // is present is looked up, and a problem with it is an error.
        if (!word) return;
        if (auto message = KV::problem(*word, words, field)) err(std::move(*message));
    }
};

std::string quoted(std::string_view text) { return fmt::format("\"{}\"", text); }

// Two overloads cover step indices and container sizes. An argument of another integer type can be
// ambiguous between them, so convert it first, as the flip count below does.
std::string number(std::int64_t n) { return std::to_string(n); }
std::string number(std::size_t n) { return std::to_string(n); }

bool isBlank(std::string_view text) { return Text::trimmed(text).empty(); }

// The words the typography pass will see, so an index the lint accepts is one
// the pass can emphasise.
std::size_t wordCount(std::string_view text) { return KineticMath::words(text).size(); }

// Uses the step's own index field, not its place in the array. A step with index 7 listed first is
// reported as steps[7], whereas cards are reported by array position.
std::string stepPath(const Step& step) { return "steps[" + number(step.index) + "]"; }

void lintEmphasis(Sink& sink, const std::vector<EmphasisSpanSpec>& spans, const std::string& field,
                  std::size_t words) {
    // Word indices count from zero: a three-word text accepts 0, 1 and 2, and 3 is out of bounds.
    // An empty index list is an error of its own, after which the inner loop has nothing to do.
    for (const auto& span : spans) {
        sink.unknown(span.token, KV::emphasisTokens(), field + ".token");
        if (span.wordIndices.empty()) sink.err(field + " has an empty wordIndices array.");
        for (std::int64_t k : span.wordIndices) {
            // Negative values must be caught before the cast below, which would turn -1 into a
            // huge unsigned number and report it as out of bounds instead.
            if (k < 0)
                sink.err(field + " has a negative word index " + number(k) + ".");
            else if (static_cast<std::uint64_t>(k) >= words)
                sink.err(field + " word index " + number(k) + " is out of bounds (" + number(words) + " word(s)).");
        }
    }
}

void lintFlowBlock(Sink& sink, const FlowTypography& block) {
    sink.unknown(block.style, KV::presetIDs(), "typography.style");
    sink.unknown(block.speed, KV::speeds(), "typography.speed");
    sink.unknown(block.weight, KV::weights(), "typography.weight");
    sink.unknown(block.intensity, KV::intensities(), "typography.intensity");
    sink.unknown(block.phoneChoreography, KV::phoneChoreographyModes(), "typography.phoneChoreography");
    if (block.bpm) {
        double bpm = *block.bpm;
        // Two nested ranges: 0 and 301 are errors, 30 and 250 are warnings, and 40 and 200 pass
        // without a finding.
        std::string text = NumberText::description(bpm);
        // A tempo that is not a number is out of range as well.
        if (!(bpm > 0 && bpm <= 300))
            sink.err("typography.bpm " + text + " out of range (0 < bpm ≤ 300).");
        else if (bpm < 40 || bpm > 200)
            sink.warn("typography.bpm " + text + " outside 40–200 — the grid is ignored with a note.");
    }
    // The two offset rules are independent, so a negative offset without a bpm produces both
    // errors.
    if (block.offsetSec && *block.offsetSec < 0) sink.err("typography.offsetSec must be ≥ 0.");
    if (block.offsetSec && !block.bpm) sink.err("typography.offsetSec present without a bpm.");
    if (block.cards.size() >= 4)
        sink.warn("typography.cards: " + number(block.cards.size()) + " cards — extras beyond 3 are dropped at author time.");
}

void lintCards(Sink& sink, const FlowTypography& block,
               const std::map<std::int64_t, const Step*>& stepsByIndex) {
    // Anchors in order of first use, so the pacing warnings come in a stable order.
    std::vector<std::pair<std::string, std::size_t>> anchorCounts;
    for (std::size_t i = 0; i < block.cards.size(); ++i) {
        const CardSpec& card = block.cards[i];
        const std::string path = "cards[" + number(i) + "]";
        sink.unknown(card.at, KV::cardAnchors(), path + ".at");
        sink.unknown(card.preset, KV::presetIDs(), path + ".preset");
        sink.unknown(card.length, KV::cardLengths(), path + ".length");
        if (isBlank(card.headline)) sink.err(path + " has an empty headline.");

        // The order of this chain guards each access: afterStep is known to be present before it
        // is looked up, and the step is known to exist before its flip flag is read. An unknown
        // anchor word takes the first branch, so it can be reported there as well as by the
        // vocabulary check.
        if (card.at != "afterStep") {
            if (card.afterStep) sink.err(path + ".afterStep present but at != afterStep.");
        } else if (!card.afterStep) {
            sink.err(path + ".at == afterStep but afterStep is missing.");
        } else if (auto found = stepsByIndex.find(*card.afterStep); found == stepsByIndex.end()) {
            sink.err(path + ".afterStep " + number(*card.afterStep) + " names no step index.");
        } else if (found->second->flip.value_or(false)) {
            sink.warn(path + " anchors after a flip step (visual overload).");
        }

        lintEmphasis(sink, card.emphasis, path + ".emphasis", wordCount(card.headline));
        // A missing subline is treated as empty text, so emphasis on it is checked against that
        // text's word count instead of being skipped.
        lintEmphasis(sink, card.sublineEmphasis, path + ".sublineEmphasis", wordCount(card.subline.value_or("")));

        // Counting goes by the anchor word alone. Two cards placed after steps 1 and 5 share the
        // anchor afterStep and count as two, and so do two cards with the same misspelt anchor.
        auto counted = std::find_if(anchorCounts.begin(), anchorCounts.end(),
                                    [&](const auto& entry) { return entry.first == card.at; });
        if (counted == anchorCounts.end())
            anchorCounts.emplace_back(card.at, 1);
        else
            ++counted->second;

        if (card.showLogo) sink.warn(path + ".showLogo requires a themed run (--theme-from-app / --brand-bundle).");
    }
    for (const auto& [anchor, count] : anchorCounts)
        if (count >= 2) sink.warn(number(count) + " cards on anchor " + quoted(anchor) + " — check pacing.");
}

void lintStep(Sink& sink, const FlowSpec& spec, const Step& step) {
    // The caller must have checked that the step has a typography block; this dereference does not
    // test it.
    const StepTypography& t = *step.typography;
    const std::string path = stepPath(step);
    const std::string field = path + ".typography";
    sink.unknown(t.preset, KV::presetIDs(), field + ".preset");
    sink.unknown(t.speed, KV::speeds(), field + ".speed");
    sink.unknown(t.weight, KV::weights(), field + ".weight");
    sink.unknown(t.intensity, KV::intensities(), field + ".intensity");
    sink.unknown(t.zone, KV::zones(), field + ".zone");
    sink.unknown(t.phone, KV::phoneMoves(), field + ".phone");

    const std::string caption = step.caption.value_or("");
    const std::size_t words = wordCount(caption);
    // Blank and empty differ here. A caption of spaces cannot carry emphasis and is an error when
    // emphasis is given, yet it is not empty, so it skips the no-op warning below and goes on to
    // the preset rules.
    if (!t.emphasis.empty() && isBlank(caption)) sink.err(path + " has emphasis but no caption copy.");
    lintEmphasis(sink, t.emphasis, path + ".emphasis", words);

    if (caption.empty()) {
        sink.warn(field + " on a caption-less step is a no-op.");
    } else {
        // The step's preset wins, then the flow's style, then the default. A step without a preset
        // in a karaoke-fill flow is therefore held to the karaoke-fill limits. An unknown name was
        // already handled above and simply matches none of the rules below.
        std::string preset =
            t.preset ? *t.preset
                     : (spec.typography && spec.typography->style ? *spec.typography->style
                                                                  : std::string(KV::defaultPreset));
        if (words >= 10) sink.warn(path + " caption is " + number(words) + " words — long for a kinetic preset.");
        if (preset == "char-cascade") {
            // Counts graphemes, not bytes, so a letter written with a separate combining accent
            // counts once. The limit covers the whole caption: 14 pass and 15 draw the warning.
            std::size_t chars = Text::graphemeCount(caption);
            if (chars >= 15)
                sink.warn(path + " char-cascade on " + number(chars) + " chars downgrades to word scope.");
        }
        // Independent of the length warning above: a ten-word karaoke-fill caption gets both.
        if ((preset == "word-pop" || preset == "karaoke-fill") && words >= 6)
            sink.warn(path + " " + preset + " on " + number(words) + " words downgrades to line scope.");
        if (preset == "karaoke-fill" && words == 1) sink.warn(path + " karaoke-fill on 1 word has nothing to sweep.");
    }

    if (t.phone) sink.warn(field + ".phone requires deviceScene: true at run time.");
    // A phone move suppresses this warning, since the step already received the one about the
    // device scene.
    if (t.zone && (*t.zone == "left" || *t.zone == "right") && spec.output.aspect == OutputConfig::Aspect::vertical &&
        !t.phone)
        sink.warn(path + " zone " + *t.zone + " parks only in 3D or wide formats — see the format→zones table.");
}

// Transitions and flips, judged over the steps in ascending index order.
void lintTransitions(const FlowSpec& spec, Sink& sink) {
    // Sorts pointers so the flow itself stays untouched. The sort is stable, so steps that share
    // an index keep their document order and the findings do not vary between runs.
    std::vector<const Step*> sorted;
    sorted.reserve(spec.steps.size());
    for (const auto& step : spec.steps) sorted.push_back(&step);
    std::stable_sort(sorted.begin(), sorted.end(), [](const Step* a, const Step* b) { return a->index < b->index; });

    struct Transition {
        // The place in the sorted list, kept because index values may have gaps.
        std::size_t position;
        const Step* step;
        TransitionStyle style;
    };
    std::vector<Transition> transitions;

    for (std::size_t position = 0; position < sorted.size(); ++position) {
        const Step& step = *sorted[position];
        const std::string path = stepPath(step);
        // An unknown name is reported once and the step is left out of every count below, even if
        // its flip flag is set.
        if (step.transition && !transitionStyle(*step.transition)) {
            std::string styles;
            for (TransitionStyle s : allTransitionStyles) {
                if (!styles.empty()) styles += ", ";
                styles += rawValue(s);
            }
            sink.err(path + ".transition " + quoted(*step.transition) + " is not a known style (" + styles + ").");
            continue;
        }
        auto style = step.resolvedTransitionStyle();
        if (!style) continue;
        const std::string styleName(rawValue(*style));
        const std::string interaction(rawValue(step.interaction));
        switch (step.interaction) {
            case Interaction::textEntry:
            case Interaction::scroll:
                // The break leaves only the switch, so a transition reported here is still
                // recorded and takes part in the totals and spacing checks.
                sink.err(path + " has a " + styleName + " transition on a " + interaction +
                         " — that interaction stays on one screen, so there is nothing to transition to.");
                break;
            case Interaction::toggle:
            case Interaction::longPress:
                sink.warn(path + " " + styleName + " on a " + interaction +
                          " — usually an in-place change; keep the transition only if the whole screen swaps.");
                break;
            default:
                break;
        }
        transitions.push_back({position, &step, *style});
    }

    if (transitions.size() >= 3)
        sink.warn(number(transitions.size()) + " transitions — a reel reads best with ≤2; extras compete for attention.");

    // Works on the resolved style, so a step with the flip flag and a step whose transition is
    // named flip both count.
    auto flips = std::count_if(transitions.begin(), transitions.end(),
                               [](const Transition& t) { return t.style == TransitionStyle::flip; });
    if (flips >= 2)
        sink.warn(number(static_cast<std::size_t>(flips)) +
                  " flips — keep one per reel; the flip is the single biggest context change and repeats dilute it.");

    std::vector<std::string> accents;
    for (const auto& t : transitions) {
        // Each transition adds at most one label, with the style taking precedence over the
        // timing. Two non-accent styles that are both timed bouncy give the labels "bouncy,
        // bouncy" and count as two accents. An absent timing never equals the preset name.
        if (isAccent(t.style))
            accents.emplace_back(rawValue(t.style));
        else if (t.step->transitionTiming == rawValue(TransitionTimingSpec::Preset::bouncy))
            accents.emplace_back(rawValue(TransitionTimingSpec::Preset::bouncy));
    }
    if (accents.size() >= 2) {
        std::string labels;
        for (const auto& label : accents) labels += (labels.empty() ? "" : ", ") + label;
        sink.warn(number(accents.size()) + " accent transitions (" + labels +
                  ") — one accent per reel; the rest should be flip/wipe/push/crossZoom on a gentle/snappy timing.");
    }

    // Compares each transition with the one before it; with fewer than two there is no pair and
    // the loop does not run.
    for (std::size_t k = 1; k < transitions.size(); ++k) {
        const Transition& a = transitions[k - 1];
        const Transition& b = transitions[k];
        const std::string ia = number(a.step->index), ib = number(b.step->index);
        // Adjacent means no step lies between them in the sorted list. Steps 10 and 20 are
        // adjacent if nothing is numbered in between, while 1 and 3 are not when a step 2 exists.
        if (b.position == a.position + 1)
            sink.warn("transitions on adjacent steps " + ia + " and " + ib +
                      " — space them out so they don't flicker into each other.");
        if (a.style == b.style)
            sink.warn("consecutive " + std::string(rawValue(a.style)) + " transitions (steps " + ia + ", " + ib +
                      ") — vary the style so the reel doesn't feel repetitive.");
    }
}

}  // namespace

std::vector<FlowSpecLint::Finding> FlowSpecLint::lint(const FlowSpec& spec) {
    Sink sink;
    std::map<std::int64_t, const Step*> stepsByIndex;
    // The map points into spec.steps, which stays unchanged for the whole call, so the pointers
    // remain valid.
    for (const auto& step : spec.steps) stepsByIndex.emplace(step.index, &step);  // first one wins

    if (spec.typography) {
        const FlowTypography& block = *spec.typography;
        lintFlowBlock(sink, block);
        lintCards(sink, block, stepsByIndex);
        bool anyStepBlock = std::any_of(spec.steps.begin(), spec.steps.end(),
                                        [](const Step& s) { return s.typography.has_value(); });
        bool anyCaption = std::any_of(spec.steps.begin(), spec.steps.end(),
                                      [](const Step& s) { return s.caption && !s.caption->empty(); });
        // A single card, step block or non-empty caption is enough to give the flow block
        // something to act on.
        if (block.cards.empty() && !anyStepBlock && !anyCaption)
            sink.warn("typography block with zero captioned steps and zero cards is a no-op.");
    }

    // Runs in document order and also when the flow has no typography block, because a step may
    // bring its own.
    for (const auto& step : spec.steps)
        if (step.typography) lintStep(sink, spec, step);

    lintTransitions(spec, sink);
    // The findings are a member of a local object, which a plain return would copy; the explicit
    // move avoids that.
    return std::move(sink.findings);
}

std::optional<std::string> FlowSpecLint::summary(const FlowSpec& spec) {
    std::size_t kinetic = static_cast<std::size_t>(std::count_if(
        spec.steps.begin(), spec.steps.end(), [](const Step& s) { return s.typography.has_value(); }));
    // Without a flow block there is no style or card count to show, so only the step count is
    // given, and nothing at all when that is zero.
    if (!spec.typography) {
        if (kinetic == 0) return std::nullopt;
        return "Typography: " + number(kinetic) + " kinetic step(s).";
    }
    const FlowTypography& block = *spec.typography;
    std::string line = "Typography: style " + block.style.value_or(std::string(KV::defaultPreset)) + " (" +
                       block.intensity.value_or(std::string(KV::defaultIntensity)) + "), " + number(kinetic) +
                       " kinetic step(s), " + number(block.cards.size()) + " card(s).";
    if (block.bpm) {
        // The fraction is dropped, so 120.9 reads as 120bpm. The tempo is not held to the lint's
        // range here, and one that is not a number fails both comparisons below and adds no text.
        double whole = std::trunc(*block.bpm);
        // A tempo whose whole part does not fit a 64-bit integer gets no grid text.
        if (whole >= -9223372036854775808.0 && whole < 9223372036854775808.0)
            line += fmt::format(" {}bpm grid.", static_cast<std::int64_t>(whole));
    }
    return line;
}

}  // namespace klipo
