#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>

#include "core/composition/CompositionSpec.hpp"
#include "core/support/HeldFiles.hpp"
#include "editor/domain/export/ExportSettings.hpp"
#include "render/audio/SoundLeftOut.hpp"

namespace klipo {

// Renders an open composition to a movie or GIF file, with its music and
// cues under a movie. Works on values only, so it runs on any thread and
// edits made meanwhile never reach it.
namespace CompositionExport {

// What the export sheet decided, with the document it applies to.
struct Job {
    CompositionSpec spec;
    std::filesystem::path destination;
    std::optional<std::filesystem::path> assetRoot;  // the bundle
    ExportFormat format = ExportFormat::video;
    VideoCodec codec = VideoCodec::h264;
    OutputConfig::Container container = OutputConfig::Container::mp4;  // already mov for ProRes
    ResolutionPreset resolution = ResolutionPreset::native;
};

// One render of the frames into a file.
struct Render {
    CompositionSpec spec;  // scaled to the target size and rate
    std::filesystem::path output;
    std::optional<std::filesystem::path> assetRoot;
    ExportFormat format = ExportFormat::video;
    VideoCodec codec = VideoCodec::h264;
    OutputConfig::Container container = OutputConfig::Container::mp4;
    // `output` is a hidden file the export holds: written in place.
    bool inPlace = false;
};

using Progress = std::function<void(double fraction)>;

// The renderer and the muxer. Both block and throw on failure.
class Engine {
public:
    virtual ~Engine() = default;
    // Throws what the output limits refuse, before any file is made.
    virtual void checkOutput(const CompositionOutput& output) const = 0;
    // Stops with a Failure once `stop` is requested.
    virtual void render(const Render& render, const Progress& progress, std::stop_token stop) = 0;
    // Puts `audio` under the silent movie `visual`, writing `output`, which
    // the export holds, and says what went under it; when nothing could be
    // played (`silent`) `output` stays as it was and `visual` is the movie.
    // Stops with a Failure once `stop` is requested.
    virtual MovieSound mux(const std::filesystem::path& visual, const CompositionAudio& audio,
                           const std::optional<std::filesystem::path>& assetRoot, double totalSec, HeldFile& output,
                           OutputConfig::Container container, std::stop_token stop) = 0;
};

// The hidden file beside `destination` that the frames of a movie with
// sound go to: ".klipo-visual-" + its name.
std::filesystem::path visualFile(const std::filesystem::path& destination);
// The hidden file the muxed movie is written to before it replaces the
// destination: ".klipo-muxed-" + its name.
std::filesystem::path muxedFile(const std::filesystem::path& destination);

// A copy of `spec` for an output of another size and rate: layer positions
// and device base paddings scale with it.
CompositionSpec scaledSpec(const CompositionSpec& spec, std::int64_t width, std::int64_t height, std::int64_t fps);

// Renders, and muxes when the document has an audio section. A movie with
// sound only replaces the destination once muxed: a failure leaves any old
// file as it was and no hidden file behind, and hidden files that killed
// exports left in the folder are removed first. Two exports to one
// destination at a time are refused: the later one fails. A read-only
// destination and a folder that no longer exists are refused before anything
// is written; a replaced file keeps its permissions. `stop` ends the work
// early with a Failure ("The export was stopped."), leaving nothing behind.
// Says what went under the movie (nothing for a GIF or a document without
// sound). Throws Failure (or the engine's error).
MovieSound run(const Job& job, Engine& engine, const Progress& progress, std::stop_token stop = {});

}  // namespace CompositionExport
}  // namespace klipo
