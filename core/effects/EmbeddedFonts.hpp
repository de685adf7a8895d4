#pragma once

#include <vector>

#include "core/effects/EffectsSpec.hpp"
#include "core/typography/FontCatalog.hpp"

namespace klipo {

// The font files an effects document needs, in first-use order, each
// PostScript name once: the narration style, the caption overrides (except
// "system"), then each title card's headline and subline, all resolved with
// the document's brand kit. Options without a file never appear.
std::vector<FontOption> embeddedFonts(const EffectsSpec& spec);

}  // namespace klipo
