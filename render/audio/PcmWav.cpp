/*
 * Builds the whole WAV, a 44-byte header and then the samples, in one string and writes it out in
 * a single call, with put16 and put32 laying down numbers low byte first whatever the host's byte
 * order.
 */
#include "render/audio/PcmWav.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>

#include "core/support/Failure.hpp"

namespace klipo {

namespace {
void put16(std::string& out, std::uint16_t v) {
    out += char(v & 0xFF);
    out += char(v >> 8);
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, std::uint16_t(v & 0xFFFF));
    put16(out, std::uint16_t(v >> 16));
}
}  // namespace

void writePcmWav(const std::filesystem::path& path, const std::vector<float>& interleaved, int sampleRate,
                 int channels) {
    const std::uint32_t dataBytes = std::uint32_t(interleaved.size() * 2);
    std::string out;
    out.reserve(44 + dataBytes);
    out += "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 44 − 8 = 36.
    put32(out, 36 + dataBytes);
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, std::uint16_t(channels));
    put32(out, std::uint32_t(sampleRate));
    // Bytes per second, then bytes per sample frame: 176400 and 4 for 44100 Hz stereo.
    put32(out, std::uint32_t(sampleRate * channels * 2));
    put16(out, std::uint16_t(channels * 2));
    put16(out, 16);
    out += "data";
    put32(out, dataBytes);
    for (float s : interleaved) {
        // NaN has to go first, because clamp would let it through.
        float c = std::clamp(std::isnan(s) ? 0.0f : s, -1.0f, 1.0f);
        auto v = std::int16_t(std::lround(c * 32767.0f));
        put16(out, std::uint16_t(v));
    }
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(out.data(), std::streamsize(out.size()));
    // Closing flushes the buffer, so the check below also sees a late write error.
    f.close();
    if (!f) throw Failure("Could not write " + path.filename().string() + ".");
}

}  // namespace klipo
