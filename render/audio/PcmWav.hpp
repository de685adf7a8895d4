#pragma once

#include <filesystem>
#include <vector>

namespace klipo {

// Writes 16-bit PCM WAV from interleaved float samples in [-1, 1] (values
// outside are clipped). Throws Failure when the file cannot be written.
void writePcmWav(const std::filesystem::path& path, const std::vector<float>& interleaved, int sampleRate,
                 int channels);

}  // namespace klipo
