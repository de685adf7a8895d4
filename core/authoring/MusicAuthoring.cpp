/*
 * Edits the optional audio section of a composition, which holds an optional music bed and a list
 * of sound cues. Adding either creates the section on demand, and removing the last of them takes
 * the section away again. The rest supports beat analysis: locating the file, judging the result,
 * writing it into the bed and wording the status text.
 */
#include "core/authoring/MusicAuthoring.hpp"

#include <algorithm>

#include "core/support/NumberText.hpp"

namespace klipo::MusicAuthoring {

namespace {

bool hasCue(const CompositionSpec& spec, std::int64_t cue) {
    return spec.audio && cue >= 0 && static_cast<std::size_t>(cue) < spec.audio->cues.size();
}

// Call after each removal. The section goes only when neither a bed nor a cue is left, so turning
// music off never loses cues.
void dropEmptyAudio(CompositionSpec& spec) {
    if (spec.audio && !spec.audio->music && spec.audio->cues.empty()) spec.audio.reset();
}

}  // namespace

void setMusicEnabled(CompositionSpec& spec, bool enabled) {
    if (enabled) {
        if (!spec.audio) spec.audio.emplace();
        // An existing bed is kept with its settings; enabling twice does not reset it.
        if (!spec.audio->music) spec.audio->music.emplace();
        return;
    }
    if (!spec.audio) return;
    spec.audio->music.reset();
    dropEmptyAudio(spec);
}

void updateMusic(CompositionSpec& spec, const std::function<void(MusicBed&)>& edit) {
    if (!spec.audio || !spec.audio->music) return;
    // The closure works on a copy, so one that throws halfway leaves the stored bed unchanged.
    MusicBed bed = *spec.audio->music;
    edit(bed);
    spec.audio->music = std::move(bed);
}

void addSoundCue(CompositionSpec& spec, double playheadSec) {
    SoundCue cue;
    cue.atSec = std::max(playheadSec, 0.0);
    if (!spec.audio) spec.audio.emplace();
    spec.audio->cues.push_back(std::move(cue));
}

// An index out of range is ignored. Cues after the removed one shift down by one.
void removeSoundCue(CompositionSpec& spec, std::int64_t cue) {
    if (!hasCue(spec, cue)) return;
    spec.audio->cues.erase(spec.audio->cues.begin() + cue);
    dropEmptyAudio(spec);
}

void updateSoundCue(CompositionSpec& spec, std::int64_t cue, const std::function<void(SoundCue&)>& edit) {
    if (!hasCue(spec, cue)) return;
    SoundCue copy = spec.audio->cues[static_cast<std::size_t>(cue)];
    edit(copy);
    spec.audio->cues[static_cast<std::size_t>(cue)] = std::move(copy);
}

std::optional<std::filesystem::path> musicFile(const CompositionSpec& spec,
                                               const std::optional<std::filesystem::path>& bundle) {
    // The empty test has to come before path.front(), which is undefined on an empty string.
    if (!spec.audio || !spec.audio->music || spec.audio->music->path.empty()) return std::nullopt;
    const std::string& path = spec.audio->music->path;
    if (path.front() == '/') return std::filesystem::path(path);
    return (bundle ? *bundle : std::filesystem::path(".")) / path;
}

// A NaN tempo fails the comparison too and so counts as unusable.
bool isUsable(const BeatAnalysis& analysis) { return analysis.bpm > 0; }

// Stores the values without testing them; isUsable is the separate check on the analysis. Other
// settings of the bed stay as they are.
bool applyBeatGrid(CompositionSpec& spec, const BeatAnalysis& analysis) {
    if (!spec.audio || !spec.audio->music) return false;
    spec.audio->music->bpm = analysis.bpm;
    spec.audio->music->firstBeatSec = analysis.firstBeatSec;
    return true;
}

std::string beatGridStatus(const BeatAnalysis& analysis) {
    std::string text = "Beat grid: ";
    text += NumberText::fixed(analysis.bpm, 1);
    text += " BPM, first beat ";
    text += NumberText::fixed(analysis.firstBeatSec, 2);
    text += "s";
    // The drop is optional; without one the text ends after the first beat, as in "Beat grid: 98.0
    // BPM, first beat 0.50s."
    if (analysis.dropSec) {
        text += ", drop ";
        text += NumberText::fixed(*analysis.dropSec, 2);
        text += "s";
    }
    text += ".";
    return text;
}

std::string analysisFailedMessage(const std::string& path) {
    std::string text = "Beat analysis failed for ";
    text += path;
    text += " \u2014 set BPM by ear.";
    return text;
}

}  // namespace klipo::MusicAuthoring
