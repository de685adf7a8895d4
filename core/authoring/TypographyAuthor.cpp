/*
 * Applies typography directives to an effects spec: narration captions become kinetic text with a
 * size, window, zone and emphasis, and card requests become title cards. The work runs in a fixed
 * order, because later steps read earlier results. Event times and background luminance come
 * first, then the captions one by one, then the cascade that spreads out crowded captions, and
 * last the cards, which are placed against the finished caption windows. Problems do not stop the
 * pass; they collect as notes and errors in the report.
 */
#include "core/authoring/TypographyAuthor.hpp"

#include <algorithm>
#include <cmath>

#include "core/effects/EffectsCanvasGeometry.hpp"
#include "core/effects/SideCaptionChoreography.hpp"
#include "core/flow/KineticVocabulary.hpp"
#include "core/geometry/CanvasGeometry.hpp"
#include "core/support/Text.hpp"
#include "core/titlecards/TitleCardResolver.hpp"
#include "core/captions/EmphasisResolver.hpp"
#include "core/typography/KineticMath.hpp"
#include "core/typography/KineticPresetCatalog.hpp"
#include "core/typography/KineticTiming.hpp"

namespace klipo {

namespace {

// A retime this close to normal speed is not a ramp.
constexpr double unitSpeedTolerance = 1e-9;
// Step number of card texts in the shared emphasis note.
constexpr std::int64_t cardTextStep = -1;

// Card texts go through the same notes with step -1, so their emphasis notes read "caption[-1]".
std::string captionPrefix(std::int64_t step) { return "caption[" + std::to_string(step) + "]"; }

// The text colour that reads on a background of luminance L.
RGBAColor shadeFor(double luminance) {
    // A luminance of exactly 0.5 counts as light and gets the dark colour.
    return luminance < 0.5 ? RGBAColor{1, 1, 1, 1} : RGBAColor{0.06, 0.06, 0.08, 1};
}

std::size_t wordCount(std::string_view text) { return KineticMath::words(text).size(); }

struct EmphasisContext {
    // Style and brand are borrowed, so both must outlive the context.
    const CaptionStyle& style;
    const BrandKit* brand;
    double luminance;
};

// Spans of a step block's or card's emphasis requests against a text of
// `words` words; indices outside it are dropped with one note per request.
std::vector<EmphasisSpan> emphasisSpans(const std::vector<EmphasisSpanSpec>& requests, std::size_t words,
                                        const EmphasisContext& context, KineticIntensity intensity,
                                        std::int64_t step, TypographyAuthor::Report& report) {
    std::vector<EmphasisSpan> spans;
    for (const auto& request : requests) {
        // A token name that matches no token is treated as accent.
        const EmphasisToken token = enumFromName<EmphasisToken>(request.token).value_or(EmphasisToken::accent);
        std::vector<std::int64_t> kept;
        for (std::int64_t index : request.wordIndices)
            if (index >= 0 && static_cast<std::uint64_t>(index) < words) kept.push_back(index);
        // Indices 1 and 7 against a five-word text keep 1 and add a single note. The comparison
        // needs the list before it is moved into the span.
        if (kept.size() != request.wordIndices.size())
            report.notes.push_back(captionPrefix(step) + " dropped out-of-range emphasis indices.");
        // A request left without words gives no span, though its note stays.
        if (kept.empty()) continue;
        EmphasisSpan span;
        span.wordIndices = std::move(kept);
        span.token = token;
        span.style = EmphasisResolver::resolve(token, context.style, context.brand, intensity, context.luminance);
        spans.push_back(std::move(span));
    }
    return spans;
}

double targetSize(std::string_view zone, std::size_t words, double base) {
    // Longer texts in the lower zone have their own base size as target, so fittedSize returns
    // them unchanged. In the other zones the base plays no part.
    if (zone == "lower") return words <= 2 ? 0.055 : words <= 4 ? 0.042 : base;
    return words <= 2 ? 0.08 : words <= 4 ? 0.065 : 0.05;
}

// The largest size from max(0.03, base) up to the zone's target, in steps of
// 0.004, at which the block still fits beside the phone.
double fittedSize(std::string_view zone, const std::string& text, double base, double W, double H) {
    const double target = targetSize(zone, wordCount(text), base);
    // The search can only enlarge: a base at or above the target is kept, whether or not it fits.
    if (base >= target) return base;
    const double start = std::max(0.03, base);
    if (start > target) return start;
    // The side zones get 46% of the output width, the others 80%.
    const double maxW = (zone == "left" || zone == "right") ? 0.46 * W : 0.8 * W;
    double size = start;
    // Each candidate is start + k·0.004, not a running sum: summing drifts
    // upwards and skips a target that lies a whole number of steps away
    // (0.03 → 0.042). The target is at most 0.08 and the start at least 0.03:
    // a dozen steps.
    for (int k = 0;; ++k) {
        // Three words in the left zone with a base of 0.04 have the target 0.065, so the
        // candidates run 0.04, 0.044 and on to 0.064; the next, 0.068, is past the target.
        const double candidate = start + k * 0.004;
        if (!(candidate <= target)) break;
        const auto block = CanvasGeometry::blockSize(text, candidate, maxW, H);
        // Stops at the first candidate that does not fit. When that is the very first one, the
        // starting size is returned all the same. Written as a negation, the test also stops on a
        // measurement that is not a number.
        if (!(block.width <= 0.78 * maxW && block.height <= 0.4 * H)) break;
        size = candidate;
    }
    return size;
}

bool overlaps(double start, double end, const TimeRangeSec& range) {
    // Touching ranges do not overlap: a caption ending at 3.0 is clear of a cut that begins at
    // 3.0.
    return start < range.endSec && range.startSec < end;
}

KineticIntensity loweredIntensity(KineticIntensity intensity) {
    // One level down; low stays low.
    return intensity == KineticIntensity::high ? KineticIntensity::medium : KineticIntensity::low;
}

double intensityFactor(KineticIntensity intensity) {
    switch (intensity) {
        case KineticIntensity::low: return 0.92;
        case KineticIntensity::medium: return 1.0;
        case KineticIntensity::high: return 1.12;
    }
    return 1.0;
}

double headlineBaseSize(std::size_t words) {
    if (words <= 2) return 0.075;
    if (words <= 4) return 0.066;
    if (words <= 6) return 0.058;
    return 0.052;
}

// Entry, the stagger counted once, a 0.2 s hold and the exit, after the delay.
double neededSec(const CardText& text) {
    // Five elements wait four staggers. With a delay of 0.12, an entry of 0.4, a stagger of 0.05
    // and an exit of 0.3, that makes 0.12 + 0.4 + 0.2 + 0.2 + 0.3 = 1.22 s. The floor at 0 keeps
    // an empty text from counting a negative stagger.
    const std::int64_t n = KineticTiming::elementCount(text.kinetic.scope, text.text);
    return text.delaySec + text.kinetic.inPhase.durationSec +
           text.kinetic.stagger.delaySec * static_cast<double>(std::max<std::int64_t>(n - 1, 0)) + 0.2 +
           text.kinetic.outPhase.durationSec;
}

BackgroundFill cardBackground(const EffectsSpec& spec, const std::optional<RGBAColor>& accent) {
    // With an enabled device scene the cards share the background that apply measures for the
    // captions, so the cut to a card keeps the same backdrop.
    if (spec.deviceScene && spec.deviceScene->enabled)
        return spec.deviceScene->backdrop.value_or(spec.background.fill);
    if (!accent) return BackgroundFill::gradient(LinearGradient::standard());
    // Both stops mix the accent with opaque black, 45% and 18% of it. An accent channel of 0.8
    // becomes 0.36 and 0.144, and an opaque accent stays opaque.
    const RGBAColor& a = *accent;
    LinearGradient gradient;
    gradient.angleDegrees = 30;
    gradient.stops = {
        {{a.r * 0.45, a.g * 0.45, a.b * 0.45, a.a + 0.55 * (1 - a.a)}, 0},
        {{a.r * 0.18, a.g * 0.18, a.b * 0.18, a.a + 0.82 * (1 - a.a)}, 1},
    };
    return BackgroundFill::gradient(std::move(gradient));
}

// "start", then "afterStep" by step (a missing one counts as 0), then
// everything else in request order.
std::vector<CardSpec> orderedCards(std::vector<CardSpec> cards) {
    auto rank = [](const CardSpec& card) -> std::pair<int, std::int64_t> {
        if (card.at == "start") return {0, 0};
        if (card.at == "afterStep") return {1, card.afterStep.value_or(0)};
        return {2, 0};
    };
    // Stability also decides which cards survive: authorCards keeps the front of this list when
    // there are too many.
    std::stable_sort(cards.begin(), cards.end(),
                     [&](const CardSpec& a, const CardSpec& b) { return rank(a) < rank(b); });
    return cards;
}

// The event time of each step (the first event of a repeated step) and the
// end of the media: two seconds after the last event, at least 1.5 s, and
// never before an existing caption ends.
struct EventTimes {
    std::map<std::int64_t, double> byStep;
    double mediaEnd = 1.5;
};

EventTimes eventTimes(const Timeline& timeline, const EffectsSpec& spec) {
    EventTimes times;
    double latestEvent = 0;
    bool anyEvent = false;
    for (const auto& event : timeline.events) {
        // try_emplace leaves an existing entry alone, which is what keeps the first event of a
        // repeated step.
        times.byStep.try_emplace(event.index, event.tSec);
        latestEvent = anyEvent ? std::max(latestEvent, event.tSec) : event.tSec;
        anyEvent = true;
    }
    // Without events the latest time stays 0 and the media ends at 2.0 s; a last event at 7.4 s
    // gives 9.4 s.
    times.mediaEnd = std::max(1.5, latestEvent + 2.0);
    if (spec.narration)
        for (const auto& caption : spec.narration->captions)
            times.mediaEnd = std::max(times.mediaEnd, caption.window.endSec);
    return times;
}

// Cuts and speed ramps: a kinetic caption crossing one stays a plain bar.
std::vector<TimeRangeSec> blockedRanges(const EffectsSpec& spec) {
    std::vector<TimeRangeSec> blocked;
    // Each cut blocks its range, whatever its kind, while a retime segment blocks its range only
    // when its speed differs from 1.
    for (const auto& cut : spec.cuts) blocked.push_back(cut.dropRange);
    for (const auto& segment : spec.retimeTrack)
        if (std::fabs(segment.speedFactor - 1) > unitSpeedTolerance) blocked.push_back(segment.range);
    return blocked;
}

// Cards and a beat grid need a narration to hang on.
void ensureNarration(EffectsSpec& spec, const TypographyDirectives& directives) {
    // An existing narration is left as it is, and without cards or a beat grid none is created.
    if (spec.narration || (directives.cards.empty() && !directives.beatGrid)) return;
    Narration empty;
    empty.style = CaptionStyle::standard();
    empty.placement = Narration::Placement::lowerThird;
    spec.narration = std::move(empty);
}

// What every caption of one pass shares.
struct CaptionPass {
    // Directives, events and brand are borrowed from the caller and must stay in place while the
    // captions are authored.
    const TypographyDirectives& directives;
    const EventTimes& events;
    std::optional<RGBAColor> accent;
    const BrandKit* brand;
    std::vector<TimeRangeSec> blocked;
    PixelRect frame;
    double luminance;  // of the captions' background
    RGBAColor shade;   // the text colour that reads on it
    double W, H;       // output pixels
};

// The caption's kinetic style from its step's block over the reel's
// directives, and the intensity it was resolved at.
struct CaptionKinetics {
    KineticStyle style;
    KineticIntensity intensity;
};

CaptionKinetics captionKinetics(const Caption& caption, const StepTypography* block, const CaptionPass& pass,
                                const std::string& prefix, TypographyAuthor::Report& report) {
    const TypographyDirectives& directives = pass.directives;
    // The step's own block comes before the reel's directives, here for the preset and below for
    // speed and weight.
    const std::string preset = block && block->preset ? *block->preset : directives.reelPreset;
    const KineticSpeed speed =
        (block ? enumFromOptionalName<KineticSpeed>(block->speed) : std::nullopt).value_or(directives.speed);
    std::optional<KineticWeight> weight = block ? enumFromOptionalName<KineticWeight>(block->weight) : std::nullopt;
    if (!weight) weight = directives.weight;
    // A forced intensity overrides the step's block; otherwise the block's value wins when it
    // names one.
    KineticIntensity intensity = directives.intensity;
    if (!directives.intensityForced && block)
        intensity = enumFromOptionalName<KineticIntensity>(block->intensity).value_or(directives.intensity);

    // The step index is the seed, so a caption's style does not depend on its position in the
    // list.
    auto resolution =
        KineticPresetCatalog::resolve(preset, speed, weight, intensity, caption.text, caption.stepIndex, pass.accent);
    for (const auto& note : resolution.notes) report.notes.push_back(prefix + " " + note);
    KineticStyle kinetic = std::move(resolution.style);
    // Karaoke's not-yet-sung words take the shade: the catalog's fixed white
    // tint would vanish on a light background.
    const RGBAColor& shade = pass.shade;
    if (preset == "karaoke-fill") {
        kinetic.inPhase.color = RGBAColor{shade.r, shade.g, shade.b, 0.42};
    } else if (!kinetic.inPhase.color) {
        // A colour the preset already set is kept. Otherwise, at high intensity with an accent,
        // words enter in a colour 45% of the way from the accent to the shade: pure red towards
        // white gives 1, 0.45, 0.45.
        if (intensity == KineticIntensity::high && pass.accent) {
            const RGBAColor& c = *pass.accent;
            kinetic.inPhase.color = RGBAColor{c.r + 0.45 * (shade.r - c.r), c.g + 0.45 * (shade.g - c.g),
                                              c.b + 0.45 * (shade.b - c.b), c.a + 0.45 * (1 - c.a)};
        }
    }
    return {std::move(kinetic), intensity};
}

// From the step's event, long enough to animate, inside the media; moved
// onto the next beat at or after the event when one is near enough.
TimeRangeSec captionWindow(const Caption& caption, const KineticStyle& kinetic, const CaptionPass& pass) {
    const double mediaEnd = pass.events.mediaEnd;
    const auto event = pass.events.byStep.find(caption.stepIndex);
    // A caption whose step has no event is anchored at its own start.
    const double anchor = event != pass.events.byStep.end() ? event->second : caption.window.startSec;
    const double dur = KineticTiming::minWindowSec(kinetic, caption.text);
    // The start is the later of the caption's own start and its event, and the end is stretched
    // until the animation fits.
    double start = std::max(caption.window.startSec, anchor);
    double end = std::max(caption.window.endSec, start + dur);
    if (end > mediaEnd) {
        end = mediaEnd;
        // Pulls the start back to make room, but never before the anchor. With the media ending at
        // 10, an anchor at 8, a start of 9.5 and 1 s needed, the window becomes 9 to 10. A late
        // anchor can leave less than the animation needs.
        if (start + dur > mediaEnd) start = std::max(mediaEnd - dur, anchor);
    }
    if (const auto& grid = pass.directives.beatGrid) {
        // The beat found may lie before the anchor, so one period is added: at 120 bpm a beat at
        // 1.9 with the anchor at 2.0 becomes 2.4. The floor of 1 bpm avoids dividing by zero.
        double b = grid->nearestBeat(start);
        if (b < anchor) b += 60 / std::max(grid->bpm, 1.0);
        // The move is made if it delays the start by at most 1.5 s and the animation still ends
        // inside the media; otherwise the window stays off the beat.
        if (b >= anchor && b - start <= 1.5 && b + dur <= mediaEnd) {
            start = b;
            // The end moves out only as far as the animation needs, so a window that was already
            // longer keeps its end.
            end = std::max(end, b + dur);
        }
    }
    return TimeRangeSec(start, end);
}

// The block's centre in its zone if it fits there, else in the next zone of
// the fallback chain; nothing (the lower third) when none fits.
std::optional<NormalizedPoint> captionPosition(const Caption& caption, const std::string& zone, double size,
                                               const CaptionStyle& style, const CaptionPass& pass,
                                               const std::string& prefix, TypographyAuthor::Report& report) {
    // The inset is a fraction of the height and comes off both sides: at 1920 by 1080 with 0.05,
    // 1812 pixels remain. The floor of 1 keeps the width positive for large insets.
    const double avail = std::max(pass.W - 2 * style.safeInsetFraction * pass.H, 1.0);
    const auto measured = CanvasGeometry::blockSize(caption.text, size, avail, pass.H);
    for (const std::string& candidate : CanvasGeometry::fallbackChain(zone)) {
        // The lower zone needs no fit test, because it is expressed as no position at all. The
        // note is added just when another zone had been asked for.
        if (candidate == "lower") {
            if (zone != "lower") report.notes.push_back(prefix + " zone " + zone + "\u2192lower (didn't fit).");
            return std::nullopt;
        }
        const auto placed =
            CanvasGeometry::zonePlacement(candidate, measured.width, measured.height, pass.frame, pass.W, pass.H);
        if (!placed.fits) continue;
        if (candidate != zone)
            report.notes.push_back(prefix + " zone " + zone + "\u2192" + candidate + " (didn't fit).");
        return placed.center;
    }
    // A chain that runs out without reaching "lower" gives the same result, without a note.
    return std::nullopt;
}

// One caption made kinetic in place, or left a plain bar (with its emphasis)
// when its window would cross a cut or ramp.
void authorCaption(Caption& caption, std::size_t i, const std::vector<TimeRangeSec>& windowsBefore,
                   const CaptionStyle& narrationStyle, const EffectsSpec& spec, const CaptionPass& pass,
                   TypographyAuthor::Report& report) {
    const std::int64_t step = caption.stepIndex;
    const std::string prefix = captionPrefix(step);
    auto blockEntry = pass.directives.perStep.find(step);
    const StepTypography* block = blockEntry == pass.directives.perStep.end() ? nullptr : &blockEntry->second;

    // Resolves the caption's own overrides over the narration's style, so the size search below
    // starts from what the caption would have had.
    const CaptionStyle style = caption.resolvedStyle(narrationStyle);
    const TextShadow shadow = style.textShadow.value_or(TextShadow::standard());
    // Default zones are worked out from the windows before the pass, so captions already moved by
    // this loop do not influence the later ones.
    const std::string zone =
        block && block->zone ? *block->zone : SideCaptionChoreography::defaultKineticZone(i, windowsBefore, spec);
    // Fitted for the wanted zone. If captionPosition falls back to another one, the size stays the
    // same.
    const double size = fittedSize(zone, caption.text, style.fontSizeFraction, pass.W, pass.H);
    CaptionKinetics kinetics = captionKinetics(caption, block, pass, prefix, report);

    // Emphasis is resolved against the size, colour and shadow the caption is about to get, not
    // the ones it came with.
    CaptionStyle emphasisStyle = style;
    emphasisStyle.fontSizeFraction = size;
    emphasisStyle.textColor = pass.shade;
    emphasisStyle.textShadow = shadow;
    std::vector<EmphasisSpan> spans;
    if (block)
        spans = emphasisSpans(block->emphasis, wordCount(caption.text), {emphasisStyle, pass.brand, pass.luminance},
                              kinetics.intensity, step, report);

    const TimeRangeSec window = captionWindow(caption, kinetics.style, pass);
    // Tests the new window, not the caption's old one, since stretching or the beat can carry it
    // into a cut.
    if (std::any_of(pass.blocked.begin(), pass.blocked.end(), [&](const TimeRangeSec& range) {
            return overlaps(window.startSec, window.endSec, range);
        })) {
        report.notes.push_back(prefix + " intersects a cut/ramp \u2192 legacy bar.");
        // Window, position, style and kinetic fields keep their former values on this path;
        // emphasis alone is replaced.
        caption.emphasis = std::move(spans);
        return;
    }

    const std::optional<NormalizedPoint> position = captionPosition(caption, zone, size, style, pass, prefix, report);
    // Starts from the caption's existing override, so settings other than size, colour and shadow
    // survive.
    CaptionStyleOverride override = caption.style.value_or(CaptionStyleOverride());
    override.fontSizeFraction = size;
    override.textColor = pass.shade;
    override.textShadow = shadow;
    caption.window = window;
    caption.position = position;
    caption.style = std::move(override);
    caption.kinetic = std::move(kinetics.style);
    caption.emphasis = std::move(spans);
}

}  // namespace

// Reduces a fill to one luminance for choosing text colour. Fills that are neither solid nor
// gradient, and gradients without stops, count as 0.2, which selects white text.
double TypographyAuthor::backgroundMidLuminance(const BackgroundFill& fill) {
    if (const RGBAColor* solid = fill.asSolid()) return luminance(*solid);
    if (const LinearGradient* gradient = fill.asGradient()) {
        if (gradient->stops.empty()) return 0.2;
        // Sorted on a copy, since stops may come in any order. The first and last by location are
        // averaged and those between are ignored: 0.1 and 0.7 give 0.4.
        std::vector<GradientStop> stops = gradient->stops;
        std::stable_sort(stops.begin(), stops.end(),
                         [](const GradientStop& a, const GradientStop& b) { return a.location < b.location; });
        return (luminance(stops.front().color) + luminance(stops.back().color)) / 2;
    }
    return 0.2;
}

void TypographyAuthor::cascade(std::vector<Caption>& captions) {
    // Sorts indexes rather than captions, so the list keeps its order while the walk below follows
    // start times.
    std::vector<std::size_t> order(captions.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return captions[a].window.startSec < captions[b].window.startSec;
    });
    std::vector<double> ends;
    for (std::size_t i : order) {
        Caption& caption = captions[i];
        // A kinetic caption may not start before the one two places earlier has ended. Windows 0
        // to 4, 1 to 5 and 2 to 3 turn the third into 4 to 5, its length unchanged. Captions
        // without a kinetic style are not moved.
        if (caption.kinetic && ends.size() >= 2) {
            const double e = ends[ends.size() - 2];
            if (caption.window.startSec < e) {
                const double shift = e - caption.window.startSec;
                caption.window = TimeRangeSec(e, caption.window.endSec + shift);
            }
        }
        // Records the end after the shift, so a delay carries on to later captions. Plain captions
        // are recorded too.
        ends.push_back(caption.window.endSec);
    }
}

TypographyAuthor::Report TypographyAuthor::apply(EffectsSpec& spec, const TypographyDirectives& directives,
                                                 const FlowSpec* flow, const Timeline& timeline) {
    Report report;
    const std::optional<RGBAColor> accent = spec.brand ? std::optional<RGBAColor>(spec.brand->accent) : std::nullopt;
    const EventTimes events = eventTimes(timeline, spec);
    // The reel-wide default has no particular text or step behind it, so it is resolved without
    // text and with seed 0.
    const KineticStyle reelStyle = KineticPresetCatalog::resolve(directives.reelPreset, directives.speed,
                                                                 directives.weight, directives.intensity,
                                                                 std::nullopt, 0, accent)
                                       .style;

    // An enabled device scene with a backdrop covers the reel's own fill, so text colours are
    // judged against the backdrop.
    BackgroundFill captionBackground = spec.background.fill;
    if (spec.deviceScene && spec.deviceScene->enabled && spec.deviceScene->backdrop)
        captionBackground = *spec.deviceScene->backdrop;
    const double L = backgroundMidLuminance(captionBackground);
    // Collected before the narration is touched, and constant from then on, so each caption is
    // judged by the same cuts, frame and colours.
    const CaptionPass pass{directives,
                           events,
                           accent,
                           spec.brand ? &*spec.brand : nullptr,
                           blockedRanges(spec),
                           CanvasGeometry::deviceFrameRect(spec),
                           L,
                           shadeFor(L),
                           static_cast<double>(spec.output.widthPx),
                           static_cast<double>(spec.output.heightPx)};

    ensureNarration(spec, directives);
    if (spec.narration) {
        spec.narration->kineticDefaults = reelStyle;
        spec.narration->beatGrid = directives.beatGrid;

        // Works on a copy: the zone choice reads the spec while captions are edited, and must go
        // on seeing the original list until the loop is done.
        std::vector<Caption> captions = spec.narration->captions;
        std::vector<TimeRangeSec> windowsBefore;
        for (const auto& caption : captions) windowsBefore.push_back(caption.window);
        const CaptionStyle narrationStyle = spec.narration->style;
        for (std::size_t i = 0; i < captions.size(); ++i)
            authorCaption(captions[i], i, windowsBefore, narrationStyle, spec, pass, report);
        // Runs before the list is stored, so the cards below are placed against the final windows.
        cascade(captions);
        spec.narration->captions = std::move(captions);
    }

    // Replaces whatever title cards the spec had; directives without cards leave it with none.
    spec.titleCards = authorCards(directives, flow, spec, events.byStep, events.mediaEnd, accent, report);
    return report;
}

std::vector<TitleCard> TypographyAuthor::authorCards(const TypographyDirectives& directives, const FlowSpec* flow,
                                                     const EffectsSpec& spec,
                                                     const std::map<std::int64_t, double>& eventTSec,
                                                     double mediaEnd, const std::optional<RGBAColor>& accent,
                                                     Report& report) {
    if (directives.cards.empty()) return {};

    // A flow that repeats a step index keeps the first step's times, as the
    // event times keep the first event's.
    std::map<std::int64_t, TitleCardResolver::StepTime> stepTimes;
    // Without a flow there are no step times to hand on, and a step without an event counts as
    // happening at 0.
    if (flow)
        for (const Step& step : flow->steps) {
            auto event = eventTSec.find(step.index);
            stepTimes.try_emplace(step.index, TitleCardResolver::StepTime{event != eventTSec.end() ? event->second : 0,
                                                                          step.dwellBeforeMs, step.dwellAfterMs});
        }
    std::vector<TimeRangeSec> captionWindows;
    if (spec.narration)
        for (const auto& caption : spec.narration->captions) captionWindows.push_back(caption.window);

    const BackgroundFill background = cardBackground(spec, accent);
    const double L = backgroundMidLuminance(background);
    const RGBAColor shade = shadeFor(L);
    const std::optional<std::string> fontName = spec.narration ? spec.narration->style.fontName : std::nullopt;
    const std::optional<std::string> fontPath = spec.narration ? spec.narration->style.fontPath : std::nullopt;
    // The const reference keeps the chosen style alive to the end of the function, even where the
    // conditional yields a temporary.
    const CaptionStyle& emphasisStyle = spec.narration ? spec.narration->style : CaptionStyle::standard();
    const EmphasisContext emphasis{emphasisStyle, spec.brand ? &*spec.brand : nullptr, L};

    // Ordering comes before the cap, so the cards dropped are the last in rank, not the last
    // requested.
    std::vector<CardSpec> requests = orderedCards(directives.cards);
    if (requests.size() > maxCards) {
        report.notes.push_back("cards: dropped " + std::to_string(requests.size() - maxCards) +
                               " beyond the 3-card cap.");
        requests.resize(maxCards);
    }

    std::vector<TitleCard> cards;
    for (std::size_t k = 0; k < requests.size(); ++k) {
        const CardSpec& request = requests[k];
        const std::string number = std::to_string(k);

        // A position that is neither "start" nor "afterStep" falls through to the end.
        TitleCardAnchor anchor = TitleCardAnchor::atEnd();
        if (request.at == "start") {
            anchor = TitleCardAnchor::atStart();
        } else if (request.at == "afterStep") {
            if (request.afterStep) {
                anchor = TitleCardAnchor::afterStep(*request.afterStep);
            } else {
                // The error is recorded and the card is still built, with a custom anchor. An
                // empty headline below is handled the same way.
                report.errors.push_back("card afterStep missing an index.");
                anchor = TitleCardAnchor::custom();
            }
        }
        if (Text::trimmed(request.headline).empty())
            report.errors.push_back("card " + number + " has an empty headline.");

        // The card's place in the ordered list seeds its styles, 1000 + k for the headline and
        // 2000 + k for the subline, so the two differ within a card and repeat from run to run.
        const auto seed = static_cast<std::int64_t>(k);
        const std::string preset = request.preset.value_or(std::string(KineticVocabulary::defaultCardPreset));
        // Cards pass no weight, so the directives' weight applies to captions and the reel style
        // alone.
        KineticStyle headlineStyle = KineticPresetCatalog::resolve(preset, directives.speed, std::nullopt,
                                                                   directives.intensity, request.headline,
                                                                   1000 + seed, accent)
                                         .style;
        std::vector<EmphasisSpan> headlineSpans = emphasisSpans(request.emphasis, wordCount(request.headline),
                                                                emphasis, directives.intensity, cardTextStep, report);
        // Three words at high intensity give 0.066 × 1.12, about 0.074.
        const double headlineSize =
            headlineBaseSize(wordCount(request.headline)) * intensityFactor(directives.intensity);
        const std::int64_t headlineElements = KineticTiming::elementCount(headlineStyle.scope, request.headline);
        // Time until the last element has entered: three elements at a 0.06 s stagger and a 0.4 s
        // entry take 0.52 s. Computed here because the style is moved into the headline next.
        const double headlineEntry =
            headlineStyle.stagger.delaySec * static_cast<double>(std::max<std::int64_t>(headlineElements - 1, 0)) +
            headlineStyle.inPhase.durationSec;
        CardText headline(request.headline, std::move(headlineSpans), headlineSize, fontName, fontPath,
                          FontWeight::bold, shade, TextShadow::standard(), 0.82, 0.12, std::move(headlineStyle));

        std::optional<CardText> subline;
        // A subline of nothing but white space is treated as absent.
        if (request.subline && !Text::trimmed(*request.subline).empty()) {
            // The subline is one intensity level below its headline, in its animation and its
            // emphasis alike.
            const KineticIntensity lowered = loweredIntensity(directives.intensity);
            KineticStyle sublineStyle = KineticPresetCatalog::resolve("fade-up", directives.speed, std::nullopt,
                                                                      lowered, *request.subline, 2000 + seed, accent)
                                            .style;
            std::vector<EmphasisSpan> sublineSpans = emphasisSpans(
                request.sublineEmphasis, wordCount(*request.subline), emphasis, lowered, cardTextStep, report);
            // Half the headline's size, kept between 0.026 and 0.038: a headline of 0.084 would
            // give 0.042 and is held to 0.038.
            subline = CardText(*request.subline, std::move(sublineSpans),
                               std::min(std::max(0.5 * headlineSize, 0.026), 0.038), fontName, fontPath,
                               FontWeight::medium, shade, TextShadow::standard(), 0.78, 0.6 * headlineEntry + 0.12,
                               std::move(sublineStyle));
        }

        // The longest of the requested length, the headline's animation, 1.2 s and the subline's
        // animation wins, so neither text is cut short.
        double d = std::max(KineticVocabulary::cardLengthSeconds(request.length), neededSec(headline));
        d = std::max(d, 1.2);
        if (subline) d = std::max(d, neededSec(*subline));
        if (directives.beatGrid) {
            // Rounds up to whole beats, after the minimums above, so they still hold: at 120 bpm a
            // card of 2.3 s becomes 2.5 s.
            const double period = 60 / std::max(directives.beatGrid->bpm, 1.0);
            d = period * std::ceil(d / period);
        }

        // Resolves the anchor to a time using the step times, cuts, speed changes and the caption
        // windows as authored.
        const double insertion = TitleCardResolver::insertionSec(anchor, stepTimes, spec.cuts, spec.retimeTrack,
                                                                 captionWindows, mediaEnd);
        if (request.showLogo)
            report.notes.push_back("card " + number + ": showLogo requested but logo export is not available yet.");

        // Authored cards never show a logo: there is no logo export yet.
        cards.emplace_back(anchor, insertion, d, background, std::move(headline), std::move(subline), false,
                           std::nullopt, 0.1);
    }
    return cards;
}

}  // namespace klipo
