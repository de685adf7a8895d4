#pragma once

#include <filesystem>
#include <span>

#include "core/composition/BeatAnalysis.hpp"

namespace klipo {

// Tempo, beat grid, drop, onsets and loudness sections of a piece of music,
// as the "<audio>.beats.json" sidecar holds them. Deterministic: the same
// samples always give the same analysis.
struct MusicAnalyzer {
    // The rate every file is decoded to and analysed at.
    static constexpr int sampleRate = 22050;
    // Longer files are refused rather than decoded: a small file of
    // compressed silence can expand to gigabytes of samples.
    static constexpr double maxDurationSec = 30 * 60;

    // Decodes the file's first audio track to mono at 22050 Hz (channels
    // averaged) and analyses it. Throws Failure: "No audio track in <name>.",
    // "Could not decode <name>: <reason>." (also for a sample rate outside
    // 4–384 kHz, before anything is decoded), "Audio decode failed for <name>:
    // <reason>.", "Audio too long to analyse: <name>.", or the opening error.
    static BeatAnalysis analyze(const std::filesystem::path& url);

    // Mono samples at `sampleRate` Hz. Never fails: music shorter than 3 s,
    // silence or no tempo gives the empty analysis (only its duration set).
    static BeatAnalysis analyze(std::span<const float> samples, double sampleRate);
};

}  // namespace klipo
