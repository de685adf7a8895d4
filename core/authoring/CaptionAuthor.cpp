/*
 * Turns a recording's hero beats into timed captions: picks the beats, gathers what is known about
 * each into contexts, has the copy source write the lines, then cleans and times them. The beat
 * index ties the stages together, finding first the event or step for a beat and later the line
 * written for it. A beat with no match or no usable text drops out without an error, and no
 * narration results when none is left.
 */
#include "core/authoring/CaptionAuthor.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "core/support/Text.hpp"
#include "core/support/TimeOrder.hpp"
#include "core/typography/CharacterKinds.hpp"

namespace klipo {

namespace {

bool isWordSeparator(const std::string& character) {
    return character == " " || character == "\n" || character == "\t";
}

// Whole characters, so a separator joined to a combining mark is no separator.
std::vector<std::string> separatedWords(std::string_view line) {
    std::vector<std::string> words;
    std::string current;
    for (std::string& character : Text::graphemeClusters(line)) {
        if (isWordSeparator(character)) {
            if (!current.empty()) words.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before the next word
            // is gathered.
            current.clear();
        } else {
            current += character;
        }
    }
    if (!current.empty()) words.push_back(std::move(current));
    return words;
}

// The line without one pair of matching outer quotes, or unchanged.
std::string withoutWrappingQuotes(const std::string& line) {
    const std::vector<std::string> characters = Text::graphemeClusters(line);
    // A lone quote mark is both first and last character, and would otherwise count as a pair
    // around nothing.
    if (characters.size() < 2) return line;
    static const std::pair<std::string_view, std::string_view> pairs[] = {
        {"\"", "\""}, {"\u201C", "\u201D"}, {"'", "'"}};
    for (const auto& [open, close] : pairs) {
        if (characters.front() != open || characters.back() != close) continue;
        std::string inner;
        for (std::size_t i = 1; i + 1 < characters.size(); ++i) inner += characters[i];
        // Returning at the first match strips only the outermost pair: a single-quoted word inside
        // double quotes keeps its single quotes.
        return CharacterKinds::trimmedHorizontal(inner);
    }
    return line;
}

}  // namespace

std::string CaptionAuthor::sanitize(std::string_view line, std::int64_t maxWords) {
    // Trimming comes first: with a space before the opening quote, the quote would not be the
    // first character and the pair would stay.
    const std::vector<std::string> words = separatedWords(withoutWrappingQuotes(Text::trimmed(line)));
    // Clamped before the cast, since a negative limit would turn into a huge unsigned one and keep
    // every word.
    const std::size_t keep = static_cast<std::size_t>(std::max<std::int64_t>(maxWords, 1));
    std::string out;
    for (std::size_t i = 0; i < words.size() && i < keep; ++i) {
        if (i > 0) out += ' ';
        out += words[i];
    }
    return out;
}

std::vector<EffectsAuthor::HeroBeat> CaptionAuthor::keptBeats(const Timeline& timeline, const MotionSpec& motion,
                                                              const Options& options) {
    std::vector<EffectsAuthor::HeroBeat> beats = EffectsAuthor::heroBeats(timeline, motion);
    // Sorted before the cut below, so the limit keeps the earliest beats; assemble also relies on
    // this order. Beats the comparison treats as equal keep their given order.
    std::stable_sort(beats.begin(), beats.end(),
                     [](const auto& a, const auto& b) { return timeorder::earlier(a.tSec, b.tSec); });
    const std::size_t limit = static_cast<std::size_t>(std::max<std::int64_t>(options.maxCaptions, 0));
    if (beats.size() > limit) beats.resize(limit);
    return beats;
}

std::optional<Narration> CaptionAuthor::author(const Timeline& timeline, const MotionSpec& motion,
                                               const Options& options, const CaptionCopySource& copy) {
    const auto beats = keptBeats(timeline, motion, options);
    if (beats.empty()) return std::nullopt;

    std::map<std::int64_t, const Timeline::Event*> events;
    for (const auto& event : timeline.events) events.try_emplace(event.index, &event);

    std::vector<CaptionBeatContext> contexts;
    for (const auto& beat : beats) {
        auto found = events.find(beat.index);
        if (found == events.end()) continue;
        const Timeline::Event& event = *found->second;
        // An event type that names no interaction counts as a tap, and an event without a label
        // lends its type as the identifier.
        contexts.emplace_back(beat.index, interaction(event.type).value_or(Interaction::tap),
                              event.label.value_or(event.type), event.label, std::nullopt, std::nullopt,
                              std::nullopt, std::nullopt);
    }
    if (contexts.empty()) return std::nullopt;
    return assemble(beats, copy.captionLines(contexts, options.tone, options.maxWords), motion, options);
}

std::optional<Narration> CaptionAuthor::author(const FlowSpec& flow, const Timeline& timeline,
                                               const MotionSpec& motion, const Options& options,
                                               const CaptionCopySource& copy) {
    const auto beats = keptBeats(timeline, motion, options);
    if (beats.empty()) return std::nullopt;

    std::map<std::int64_t, const Step*> steps;
    for (const auto& step : flow.steps) steps.try_emplace(step.index, &step);
    // Labels, not events: an unlabelled event leaves the index to a later
    // labelled one.
    std::map<std::int64_t, const std::string*> eventLabels;
    for (const auto& event : timeline.events)
        if (event.label) eventLabels.try_emplace(event.index, &*event.label);

    std::vector<CaptionBeatContext> contexts;
    for (const auto& beat : beats) {
        auto found = steps.find(beat.index);
        if (found == steps.end()) continue;
        const Step& step = *found->second;
        // The step's own label wins over the recorded one; with neither, the label stays empty and
        // the copy source has the identifier to go on.
        std::optional<std::string> label = step.target.label;
        if (!label)
            if (auto event = eventLabels.find(beat.index); event != eventLabels.end()) label = *event->second;
        contexts.emplace_back(beat.index, step.interaction, step.target.identifier, std::move(label),
                              step.target.textValue, step.state ? step.state->description : std::nullopt,
                              flow.entry.rootViewType, step.caption);
    }
    if (contexts.empty()) return std::nullopt;
    return assemble(beats, copy.captionLines(contexts, options.tone, options.maxWords), motion, options);
}

std::optional<Narration> CaptionAuthor::assemble(const std::vector<EffectsAuthor::HeroBeat>& beats,
                                                 const CaptionLines& lines, const MotionSpec& motion,
                                                 const Options& options) {
    std::vector<Caption> captions;
    double lastEnd = -std::numeric_limits<double>::infinity();
    for (const auto& beat : beats) {
        auto line = lines.find(beat.index);
        if (line == lines.end()) continue;
        std::string text = sanitize(line->second, options.maxWords);
        // Skipping here leaves lastEnd alone, so a dropped line reserves no time on screen.
        if (text.empty()) continue;
        // Only the caption just before is compared: a repeat further back stays.
        if (!captions.empty() && Text::caseInsensitiveEqual(captions.back().text, text)) continue;

        const std::size_t words = separatedWords(text).size();
        // With a minimum of 1.2 s and 0.3 s per word, three words need 0.9 s and get 1.2, while
        // six get 1.8.
        const double dwell = std::max(options.minDwellSec,
                                      options.dwellPerWordSec * static_cast<double>(std::max<std::size_t>(words, 1)));
        double start = beat.tSec + motion.settleHoldSec;
        // A caption is pushed later, not shortened, when the one before runs on: with a beat at
        // 3.0, a hold of 0.2, a previous end of 4.0 and a spacing of 0.5, it starts at max(3.2,
        // 4.5) = 4.5. The delay can carry over to later captions.
        if (!captions.empty()) start = std::max(start, lastEnd + motion.minBeatSpacingSec);
        const double end = start + dwell;

        Caption caption;
        caption.stepIndex = beat.index;
        caption.text = std::move(text);
        caption.window = TimeRangeSec(start, end);
        captions.push_back(std::move(caption));
        lastEnd = end;
    }
    // Possible even after contexts were sent: the source may have left out every beat or returned
    // only blank lines.
    if (captions.empty()) return std::nullopt;

    Narration narration;
    narration.captions = std::move(captions);
    narration.style = options.style;
    narration.placement = Narration::Placement::lowerThird;
    return narration;
}

}  // namespace klipo
