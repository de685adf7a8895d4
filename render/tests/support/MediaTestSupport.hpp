#pragma once

// Test-side inspection of written files with the FFmpeg libraries.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "render/image/Raster.hpp"

namespace klipo::testing {

struct VideoFileInfo {
    std::string muxer;        // demuxer name, e.g. "mov,mp4,m4a,3gp,3g2,mj2"
    std::string majorBrand;   // "qt  ", "isom" …
    std::string codec;        // "h264", "hevc", "prores"
    std::uint32_t codecTag = 0;
    int profile = -99;
    std::string pixelFormat;
    int width = 0, height = 0;
    int primaries = 0, transfer = 0, matrix = 0;
    int timescale = 0;                  // of the video stream
    std::vector<std::int64_t> pts;      // presentation times, ascending, in `timescale`
    int audioStreams = 0;
    bool moovBeforeMdat = false;
};

VideoFileInfo inspectVideo(const std::filesystem::path& path);

// Every decoded picture of the first video stream, as straight (not
// premultiplied) BGRA, top row first.
std::vector<std::vector<std::uint8_t>> decodeAll(const std::filesystem::path& path, int* width, int* height);

// The first audio stream, resampled to 48 kHz and averaged to mono.
std::vector<float> decodeAudioMono(const std::filesystem::path& path);

// Hashes of the first video stream's packets, in file order: equal lists mean
// the samples were copied unchanged.
std::vector<std::size_t> videoPacketHashes(const std::filesystem::path& path);

// A colourful opaque test picture that changes with `index`.
Raster testFrame(int width, int height, int index);

// Runs a program found on PATH with an argument vector (never a shell);
// true when it exits with 0.
bool runProgram(std::vector<std::string> args);

// Runs a program found on PATH with an argument vector and returns what it
// printed; none when it could not start or did not exit with 0.
std::optional<std::string> programOutput(std::vector<std::string> args);

// ffprobe's view of one stream ("v:0", "a:0"): the named entries of
// `-show_entries stream=…` as key → value; `countFrames` decodes the whole
// stream for "nb_read_frames". Empty when ffprobe finds no such stream.
std::map<std::string, std::string> probeStream(const std::filesystem::path& file, const std::string& stream,
                                               const std::string& entries, bool countFrames = false);

// A fresh empty folder under the system temporary folder.
std::filesystem::path freshFolder(const std::string& name);

}  // namespace klipo::testing
