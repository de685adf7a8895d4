#pragma once

// The stages of the music analysis, in the order the assembly runs them.
// Internal to MusicAnalyzer; declared here so each stage can be tested on
// its own numbers.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "core/composition/BeatAnalysis.hpp"

namespace klipo::MusicAnalysis {

// The file's first audio track as mono float at MusicAnalyzer::sampleRate,
// channels averaged; fails as MusicAnalyzer::analyze(url) says, with "Audio
// too long to analyse" past `maxDurationSec`.
std::vector<float> decodeMono(const std::filesystem::path& url, double maxDurationSec);

// 1024-sample frames every 256 samples.
inline constexpr int frameSize = 1024;
inline constexpr int hopSize = 256;

// Seconds of frame position `f` (possibly fractional): the window's centre.
inline double frameTime(double f, double sampleRate) { return (f * hopSize + 512) / sampleRate; }

// Positive spectral flux of log-compressed magnitudes, one value per frame,
// with its local mean (0.4 s) removed and floored at 0.
std::vector<double> onsetNovelty(std::span<const float> samples, double sampleRate);

struct Candidate {
    double bpm = 0;
    double total = 0;
    bool operator==(const Candidate&) const = default;
};

struct CandidateChoice {
    double bpm = 0;
    double total = 0;
    std::optional<double> alternativeBpm;
    bool operator==(const CandidateChoice&) const = default;
};

// Picks from candidates sorted by total, descending: the first, unless it
// lies outside 70…180 BPM and one inside scores at least 1/1.25 of it; the
// alternative is the first other tempo scoring at least 0.75 of the choice.
CandidateChoice chooseCandidate(const std::vector<Candidate>& sorted);

struct Tempo {
    double bpm = 0;
    std::optional<double> alternativeBpm;
    double confidence = 0;  // 0…1
    bool operator==(const Tempo&) const = default;
};

// Autocorrelation tempo in 60…200 BPM weighted towards 125 BPM, with octave
// correction and sub-frame refinement; none for a curve too short or flat.
std::optional<Tempo> estimateTempo(const std::vector<double>& novelty, double frameRate);

// The comb phase in frames (steps of 0.25) that best lines beats up with
// the curve.
double beatPhaseFrames(const std::vector<double>& novelty, double periodFrames);

// The phase moved to the strongest novelty peak within ±35 ms, refined to a
// fraction of a frame; unchanged when that peak is not above the mean.
double snapToNoveltyPeak(double phaseFrames, const std::vector<double>& novelty, double frameRate);

struct Loudness {
    std::optional<double> dropSec;
    std::vector<BeatAnalysis::Section> sections;
    bool operator==(const Loudness&) const = default;
};

// RMS level in 0.5 s windows every 0.1 s: the strongest 2 s rise above 6 dB
// is the drop; clusters of steep change split the sections.
Loudness loudness(std::span<const float> samples, double sampleRate);

// Times of local novelty peaks above mean + 1.5 standard deviations.
std::vector<double> pickOnsets(const std::vector<double>& novelty, double frameRate, double sampleRate);

// Beats from the first beat to the end of the music, the first included;
// never negative.
std::int64_t beatCount(double firstBeatSec, double bpm, double durationSec);

// The drop moved onto the nearest beat of the grid, within its first and
// last beat.
double dropOnBeatGrid(double dropSec, double firstBeatSec, double bpm, std::int64_t beatCount);

}  // namespace klipo::MusicAnalysis
