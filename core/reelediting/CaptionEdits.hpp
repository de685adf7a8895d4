#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/effects/EffectsSpec.hpp"
#include "core/typography/FontCatalog.hpp"

namespace klipo {

// The edits of a reel's captions (the effects document's narration). Windows
// are pre-cut seconds; `L` is the pre-cut duration. An edit of one caption
// changes nothing without a narration or with an index outside its captions
// (the guard); when it passes, landscape side captions are re-planned (or
// portrait ones reset) after the change.
struct CaptionEdits {
    static constexpr double newCaptionSec = 2.0;
    static constexpr double minimumDwellSec = 0.3;
    // How far a start set by hand stays before the end of the trim.
    static constexpr double startMarginSec = 0.1;

    // No captions, the standard style, lower third.
    static Narration defaultNarration();
    // "New caption" from t for up to 2 s, tied to no step.
    static Caption newCaption(double t, double L);
    // Inserted after every caption starting no later than it.
    static void addCaption(EffectsSpec& spec, Caption caption);

    // The caption at i, or null (the guard).
    static Caption* caption(EffectsSpec& spec, std::int64_t i);
    static const Caption* caption(const EffectsSpec& spec, std::int64_t i);
    // Guard, change, side-caption refresh.
    static void updateCaption(EffectsSpec& spec, std::int64_t i, const std::function<void(Caption&)>& change);
    static void refreshSideCaptions(EffectsSpec& spec);

    // `trimSpan` is trimEnd − trimStart itself, which bounds a new start.
    static void setTiming(Caption& caption, std::optional<double> start, std::optional<double> dwell,
                          double trimSpan, double L);
    static void move(Caption& caption, double t, double L);
    // The 0.3 s minimum wins over L.
    static void setEnd(Caption& caption, double t, double L);
    static void setText(Caption& caption, const std::string& text);

    static void deleteCaption(EffectsSpec& spec, std::int64_t i);
    // Highest index first; indexes outside the list are skipped.
    static void deleteCaptions(EffectsSpec& spec, const std::set<std::int64_t>& indexes);
    static void deleteAllCaptions(EffectsSpec& spec);

    // The narration's style (the standard without one) under the caption's
    // own override, when it has one.
    static CaptionStyle effectiveStyle(const EffectsSpec& spec, std::int64_t i);
    // Makes the narration when there is none.
    static void updateStyle(EffectsSpec& spec, const std::function<void(CaptionStyle&)>& change);
    // The override is present afterwards, even when all its fields are absent.
    static void updateOverride(EffectsSpec& spec, std::int64_t i,
                               const std::function<void(CaptionStyleOverride&)>& change);
    // None inherits the narration's font; the system option pins the system
    // font with the "system" sentinel.
    static void applyOverrideFont(CaptionStyleOverride& override, const std::optional<FontOption>& font);
    // Brand fonts, then the project's, then the standard ones; a PostScript
    // name is listed once, in its first group.
    static std::vector<FontOption> fontOptions(const std::optional<BrandKit>& brand,
                                               const std::vector<FontOption>& projectFonts);
    // None removes the caption's kinetic style.
    static void setKinetic(EffectsSpec& spec, std::int64_t i, const std::optional<std::string>& presetID);
    static void setEmphasis(EffectsSpec& spec, std::int64_t i,
                            const std::map<std::int64_t, EmphasisToken>& wordTokens);
    static void updateEmphasisStyle(EffectsSpec& spec, std::int64_t i,
                                    const std::function<void(EmphasisStyle&)>& change);

    // The first caption whose window holds t (start inclusive, end not).
    static std::optional<std::int64_t> visibleCaptionIndex(const EffectsSpec& spec, double t);
    // Where the caption has faded in, or its middle when it is shorter than
    // twice its fade.
    static double settledPreCutSec(const EffectsSpec& spec, std::int64_t i);
};

}  // namespace klipo
