/*
 * Checks a composition against hard limits and matters of taste, collecting errors and warnings
 * instead of stopping at the first. lint() goes from the output settings through each scene and
 * its layers to totals, beat alignment and audio, and findings come out in that order. While
 * walking the layers it gathers time windows and counters, which are judged once the scene is
 * done. Findings about unresolved beats come from CompositionBeats::placement() and are merged in
 * where they belong. The text helpers serve the suggestions for misspelt names, and fmt() prints
 * the numbers in messages.
 */
#include "core/composition/CompositionLint.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/composition/CompositionBeats.hpp"
#include "core/composition/CompositionSpec.hpp"
#include "core/composition/CompositionTimeline.hpp"
#include "core/support/NumberText.hpp"
#include "core/support/Text.hpp"

namespace klipo {

namespace {

constexpr char quote = '"';


// Only springs can bounce here; other curves never count. The bound is strict, so a damping of
// exactly 0.7 passes.
bool isBouncy(const TimingCurve& curve) {
    const auto* spring = curve.asSpring();
    return spring && spring->damping < 0.7;
}

}  // namespace

std::string_view CompositionLint::Finding::rawValue(Level level) { return enumName(level); }

std::optional<CompositionLint::Level> CompositionLint::Finding::levelFromRawValue(std::string_view rawValue) {
    return enumFromName<Level>(rawValue);
}

// So 3.0 prints as "3", 2.5 as "2.5" and 12.3456 as "12.3".
std::string CompositionLint::fmt(double x) {
    // Whole values inside the 64-bit range print as integers; the rest
    // (fractions, huge values, infinities, NaN) go through "%.3g".
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (std::isfinite(x) && x == std::trunc(x) && x > -limit && x < limit)
        return std::to_string(static_cast<std::int64_t>(x));
    return NumberText::general(x, 3);
}

namespace {

// ASCII without CR is one character per byte (CR LF is the only ASCII pair
// that forms one cluster) and lower-cases byte by byte, so it needs no ICU.
bool isPlainAscii(std::string_view text) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative and pass as
    // ASCII.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\r'; });
}

// A text as the edit distance sees it: bytes for plain ASCII, else clusters.
struct Characters {
    // Only one of the two containers is filled, and isAscii tells which. size() and distance() go
    // by that flag.
    std::string ascii;
    std::vector<std::string> clusters;
    bool isAscii = true;

    static Characters of(std::string_view text, bool lowered) {
        Characters out;
        if (isPlainAscii(text)) {
            out.ascii.assign(text);
            // Shifting A–Z is enough here because the text is known to be ASCII.
            if (lowered)
                for (char& c : out.ascii)
                    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            return out;
        }
        out.isAscii = false;
        // Lower-cased before it is split, so the clusters compared are those of the lowered text.
        out.clusters = Text::graphemeClusters(lowered ? Text::lowercased(text) : std::string(text));
        return out;
    }

    std::size_t size() const { return isAscii ? ascii.size() : clusters.size(); }
};

// Counts the fewest insertions, deletions and substitutions that turn left into right: "whip" to
// "whop" is 1. Only two rows of the table are kept, so memory grows with right alone while time
// grows with the product of both lengths.
template <class A, class B>
std::size_t levenshtein(const A& left, const B& right) {
    if (left.empty()) return right.size();
    if (right.empty()) return left.size();
    std::vector<std::size_t> previous(right.size() + 1);
    std::vector<std::size_t> current(right.size() + 1);
    // Row 0: making the first j characters of right out of nothing takes j insertions.
    for (std::size_t j = 0; j <= right.size(); ++j) previous[j] = j;
    for (std::size_t i = 1; i <= left.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= right.size(); ++j) {
            const std::size_t substitution = previous[j - 1] + (left[i - 1] == right[j - 1] ? 0 : 1);
            // The three options are dropping a character of left, inserting one of right, or going
            // on from the diagonal, which costs nothing when the characters match.
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        std::swap(previous, current);
    }
    // The swap after the last row leaves the finished row in previous, not in current.
    return previous[right.size()];
}

std::size_t distance(const Characters& a, const Characters& b) {
    if (a.isAscii && b.isAscii) return levenshtein(a.ascii, b.ascii);
    // Mixed: compare as clusters (an ASCII byte is its own cluster).
    const auto clusters = [](const Characters& c) {
        if (!c.isAscii) return c.clusters;
        std::vector<std::string> out;
        out.reserve(c.ascii.size());
        for (char ch : c.ascii) out.emplace_back(1, ch);
        return out;
    };
    return levenshtein(clusters(a), clusters(b));
}

}  // namespace

// Case counts here, unlike in didYouMean(), which lowers both sides first.
std::size_t CompositionLint::editDistance(std::string_view a, std::string_view b) {
    return distance(Characters::of(a, false), Characters::of(b, false));
}

std::optional<std::string> CompositionLint::didYouMean(std::string_view input,
                                                       const std::vector<std::string>& candidates) {
    if (candidates.empty()) return std::nullopt;
    const Characters lowered = Characters::of(input, true);
    const std::size_t n = lowered.isAscii ? lowered.size() : Text::graphemeCount(input);
    // Together with the same cap on candidates, this bounds the work of the quadratic edit
    // distance.
    if (n > maxSuggestionLength) return std::nullopt;
    // Short names may differ by 2. From 6 characters on it is a third, rounded down: 7 allows 2, 9
    // allows 3.
    const std::size_t allowed = n < 6 ? 2 : n / 3;
    const std::string* best = nullptr;
    std::size_t bestDistance = std::numeric_limits<std::size_t>::max();
    for (const auto& candidate : candidates) {
        const Characters other = Characters::of(candidate, true);
        if (other.size() > maxSuggestionLength) continue;
        // The length difference bounds the distance from below.
        const std::size_t floor = other.size() > n ? other.size() - n : n - other.size();
        // The cheap length test saves a full comparison that could not win. For "wosh" against
        // "whoosh" the floor is 2, which is still allowed, and the distance is also 2, so the name
        // can be suggested.
        if (floor > allowed || floor >= bestDistance) continue;
        const std::size_t d = distance(lowered, other);
        // Strictly smaller, so among equally close candidates the earliest in the list wins.
        if (d < bestDistance) {
            bestDistance = d;
            // Points into the caller's vector, and the original spelling is what gets printed, not
            // the lowered copy.
            best = &candidate;
        }
    }
    if (!best || bestDistance > allowed) return std::nullopt;
    return "Did you mean " + std::string(1, quote) + *best + quote + "?";
}

// Sweeps over the starts and ends in time order with a running count and returns its peak. For
// (0,2), (1,3) and (2,4) the count goes 1, 2, 1, 2, 1, 0, so the answer is 2.
int CompositionLint::maxConcurrent(const std::vector<std::pair<double, double>>& windows) {
    std::vector<std::pair<double, int>> events;
    events.reserve(windows.size() * 2);
    for (const auto& [from, to] : windows) {
        // Drops empty and reversed windows, and those with a NaN bound, which would also break the
        // ordering the sort needs.
        if (!(from < to)) continue;
        events.emplace_back(from, +1);
        events.emplace_back(to, -1);
    }
    // Ends before starts at equal times: touching windows do not overlap.
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return a.second < b.second;
    });
    int running = 0;
    int best = 0;
    for (const auto& event : events) {
        running += event.second;
        best = std::max(best, running);
    }
    return best;
}

std::vector<CompositionLint::Finding> CompositionLint::lint(const CompositionSpec& spec) {
    Report report;

    const auto& output = spec.output;
    if (output.fps < 24 || output.fps > 120)
        report.err("output.fps", "fps " + std::to_string(output.fps) + " out of range (24…120).");
    for (const auto& [name, value] : {std::pair<const char*, std::int64_t>{"widthPx", output.widthPx},
                                      std::pair<const char*, std::int64_t>{"heightPx", output.heightPx}}) {
        if (value < 320 || value > 4096)
            report.err(std::string("output.") + name,
                       std::string(name) + " " + std::to_string(value) + " out of range (320…4096).");
    }

    if (spec.scenes.empty()) report.err("scenes", "A composition needs at least one scene.");

    const CompositionTimeline timeline(spec);
    // Runs across the whole composition, while the bouncy and 3D counters below start again with
    // each scene.
    int accentCount = 0;
    // A document still holding beat times (its resolution failed, or it was
    // never resolved) is checked for where they land too.
    const CompositionBeats::Placement placement = CompositionBeats::placement(spec);

    for (std::size_t i = 0; i < spec.scenes.size(); ++i) {
        const auto& scene = spec.scenes[i];
        const FindingPath P("scenes", i);
        const std::string L = scene.displayName(i);

        // A length given in beats is judged by the beat rules, not by the
        // durationSec that resolution has yet to write.
        if (scene.durationSec <= 0 && !(scene.durationBeats && *scene.durationBeats > 0))
            report.err(P.key("durationSec"), L + ": durationSec must be > 0.");
        if (scene.durationSec > 30)
            report.warn(P.key("durationSec"), L + " runs " + fmt(scene.durationSec) +
                                                "s — scenes over 30s usually want a cut (\"let time solve layout\").");

        if (const auto& transition = scene.transition) {
            // For the last scene the remaining transition checks are skipped, which also keeps
            // scenes[i + 1] below within range.
            if (i + 1 == spec.scenes.size()) {
                report.err(P.key("transition"), L + " is the last scene — a transition needs a next scene to join.");
            } else {
                if (transition->durationSec <= 0 && !transition->durationBeats)
                    report.err(P.key("transition.durationSec"),
                               "Transition durationSec (or durationBeats on a music grid) is required and must be > 0 "
                               "(the tempo decision is always explicit).");
                // The overlap takes time from both neighbours, so the shorter one sets the limit:
                // between scenes of 3 s and 2 s, a transition of 2.5 s is an error.
                const double m = std::min(scene.durationSec, spec.scenes[i + 1].durationSec);
                if (m < transition->durationSec)
                    report.err(P.key("transition.durationSec"),
                               "Transition (" + fmt(transition->durationSec) +
                                   "s) is longer than the shorter adjacent scene (" + fmt(m) +
                                   "s) — both scenes must outlive the overlap.");
                if (isAccent(transition->style)) ++accentCount;
                if (transition->style == TransitionStyle::flip)
                    report.warn(P.key("transition"), "flip has no 2-D presentation — it renders as a wipe here.");
                if (const auto* spring = transition->curve.asSpring(); spring && spring->damping < 0.7)
                    report.warn(P.key("transition.curve"), "Bouncy transition timing (damping " +
                                                             fmt(spring->damping) +
                                                             ") — counts as the scene's one accent.");
            }
        }

        int bouncy = 0;
        lintMarkStructure(scene, P, report);
        lintBeatStructure(scene, spec, P, report);
        // placement.scenes is empty when the document has no grid or no beat times, hence the size
        // check.
        if (i < placement.scenes.size())
            for (const auto& finding : placement.scenes[i]) report.findings.push_back(finding);

        int count3D = 0;
        std::vector<std::pair<double, double>> textWindows;
        std::vector<std::pair<double, double>> focalWindows;
        for (std::size_t j = 0; j < scene.layers.size(); ++j) {
            const auto& layer = scene.layers[j];
            const FindingPath Lp = P.key("layers", j);
            lintLayerWindow(layer, scene, Lp, report);
            lintTracks(layer, Lp, report, bouncy);
            lintEffects(layer, Lp, report);
            lintContent(layer, spec, Lp, report);

            const double from = layer.fromSec;
            // A layer without a duration lasts to the scene's end: from 2 s in a 5 s scene the
            // window is (2, 5).
            const double end = layer.durationSec ? from + *layer.durationSec : scene.durationSec;
            const auto& content = layer.content;
            if (content.asText()) {
                textWindows.emplace_back(from, end);
            } else if (const auto* video = content.asVideo()) {
                // A video with a rect is not treated as focal; only one without it competes with
                // devices for attention.
                if (!video->rect) focalWindows.emplace_back(from, end);
            } else if (const auto* device = content.asDevice()) {
                focalWindows.emplace_back(from, end);
                if (device->scene3D) {
                    ++count3D;
                    const auto& poses = device->scene3D->poseTrack;
                    if (!poses.empty()) {
                        double M = poses.front().tSec;
                        // Scans all the keys for the largest time, so the check holds even if the
                        // poses are out of order.
                        for (const auto& key : poses) M = std::max(M, key.tSec);
                        const double W = end - from;
                        // A millisecond of slack absorbs rounding. In a window from 2 to 5 s, W is
                        // 3, so a last pose at 4 s is reported although 4 lies inside the window
                        // on the scene's clock.
                        if (W + 0.001 < M)
                            report.warn(Lp.key("device.scene3D.poseTrack"),
                                        "Last pose keyframe at " + fmt(M) + "s is past the layer's " + fmt(W) +
                                            "s window — scene3D pose times are LAYER-LOCAL (0 = the layer's start), "
                                            "not the reel clock.");
                    }
                }
            }
            // Enter and exit count separately, so one layer with two bouncy springs is enough for
            // the warning below.
            if (layer.enter && isBouncy(layer.enter->curve)) ++bouncy;
            if (layer.exit && isBouncy(layer.exit->curve)) ++bouncy;
        }

        // Counts the scene's 3D layers whether or not their windows overlap, unlike the two
        // concurrency checks that follow.
        if (count3D >= 2)
            report.warn(P.key("layers"), L + " has " + std::to_string(count3D) +
                                           " 3D device layers — each one is a full RealityKit render per frame; "
                                           "expect roughly " +
                                           std::to_string(count3D) + "× frame cost.");
        // Two texts at once are accepted and a third is reported; for focal layers the second is
        // already too many.
        if (maxConcurrent(textWindows) > 2)
            report.warn(P.key("layers"), L + " shows >2 text layers at once — give each message its own moment.");
        if (maxConcurrent(focalWindows) >= 2)
            report.warn(P.key("layers"), L + " has two focal layers (device/full-bleed video) at once — one focal "
                                           "point per frame.");
        if (bouncy >= 2)
            report.warn(P, L + " has " + std::to_string(bouncy) +
                               " bouncy springs (damping < 0.7) — one accent per scene, damping ≥ 0.8 elsewhere.");
    }

    if (accentCount >= 2)
        report.warn("scenes", std::to_string(accentCount) +
                                  " accent transitions (dreamyZoom/crosswarp/ripple) — one accent per composition.");
    if (timeline.totalSec() > 90)
        report.warn("scenes", "Total runs " + fmt(timeline.totalSec()) + "s — teasers read best under 60–90s.");

    lintBeatAlignment(spec, timeline.startSec(), report);

    for (const auto& finding : placement.cues) report.findings.push_back(finding);
    if (const auto& audio = spec.audio) {
        // Built on the first call and shared by later ones; it serves both the catalog lookup and
        // the suggestions.
        static const std::vector<std::string> sounds = [] {
            std::vector<std::string> names;
            for (auto sound : SFXCatalog::allSounds) names.emplace_back(rawValue(sound));
            return names;
        }();
        for (std::size_t i = 0; i < audio->cues.size(); ++i) {
            const auto& cue = audio->cues[i];
            const FindingPath C("audio.cues", i);
            if (!CompositionTimeline::reached(timeline.totalSec(), cue.atSec))
                report.err(C, "Cue at " + fmt(cue.atSec) + "s is past the composition end (" +
                                  fmt(timeline.totalSec()) + "s).");
            const bool builtIn = std::find(sounds.begin(), sounds.end(), cue.sound) != sounds.end();
            // A dot anywhere in the name is enough to take it for a file path, and the disk is not
            // consulted here: "whosh" is reported with a suggestion, "whosh.wav" is not.
            if (!builtIn && cue.sound.find('.') == std::string::npos)
                report.warn(C,
                            "Sound " + std::string(1, quote) + cue.sound + quote +
                                " is neither a catalog name (whoosh, whip, ding) nor an audio-file path — it will "
                                "be skipped.",
                            didYouMean(cue.sound, sounds));
        }
        if (audio->music && audio->music->path.empty())
            report.err("audio.music.path", "Music bed has an empty path.");
    }

    // The explicit move is needed to avoid a copy, because returning a member of a local does not
    // move it by itself.
    return std::move(report.findings);
}

}  // namespace klipo
