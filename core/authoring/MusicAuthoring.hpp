#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/composition/BeatAnalysis.hpp"
#include "core/composition/CompositionSpec.hpp"

namespace klipo {

// Edits of the composition's audio section, and the pieces of deriving the
// music bed's beat grid from its file. Every edit here marks the document,
// also when nothing changed, so none reports a result.
namespace MusicAuthoring {

// Enabling adds the default bed (and the section) when there is none;
// disabling removes the bed, and the section once it holds no cues either.
void setMusicEnabled(CompositionSpec& spec, bool enabled);
// The closure runs only when there is a music bed.
void updateMusic(CompositionSpec& spec, const std::function<void(MusicBed&)>& edit);
// Appends a default cue at the playhead (raised to 0); cues keep the order
// they were added in.
void addSoundCue(CompositionSpec& spec, double playheadSec);
void removeSoundCue(CompositionSpec& spec, std::int64_t cue);
void updateSoundCue(CompositionSpec& spec, std::int64_t cue, const std::function<void(SoundCue&)>& edit);

// The music file to analyse: an absolute path as written, any other under
// the bundle, or under "." with no bundle open. None without a bed or with
// an empty path.
std::optional<std::filesystem::path> musicFile(const CompositionSpec& spec,
                                               const std::optional<std::filesystem::path>& bundle);
// A tempo of 0 or less counts as a failed analysis.
bool isUsable(const BeatAnalysis& analysis);
// Writes the tempo and first beat into whatever music bed the document has
// now; false when it has none.
bool applyBeatGrid(CompositionSpec& spec, const BeatAnalysis& analysis);
// "Beat grid: 120.0 BPM, first beat 0.25s, drop 12.50s."
std::string beatGridStatus(const BeatAnalysis& analysis);
// Names the path as the document writes it; the analyzer's own error is not shown.
std::string analysisFailedMessage(const std::string& path);

}  // namespace MusicAuthoring

}  // namespace klipo
