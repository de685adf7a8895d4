#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "render/audio/AudioComposition.hpp"

namespace klipo {

// Mixes an audio composition through its volume curves into 48 kHz stereo
// float, block by block from any position: the mix export encodes it, and a
// player can pull it as it plays. Opens a decoder per segment only while the
// segment sounds, so memory does not grow with the length. One thread at a time.
class AudioMixer {
public:
    static constexpr int sampleRate = 48000;

    AudioMixer(const AudioComposition& composition, const std::vector<AudioMixInputParameters>& mix);
    ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    // Samples up to the end of the last segment.
    std::int64_t length() const;
    std::int64_t position() const;
    void seek(std::int64_t sample);
    // Writes the next `n` samples of both channels (silence past the end)
    // and moves on. A segment whose file cannot be read (or declares a
    // sample rate outside 4–384 kHz) plays as silence, reported as other
    // unreadable files are (reportUnreadableFile).
    void read(int n, float* left, float* right);
    // The files that played as silence so far, with the reader's failure,
    // each once.
    const std::vector<std::pair<std::filesystem::path, std::string>>& unreadable() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace klipo
