#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>

#include "core/composition/CompositionSpec.hpp"
#include "core/flow/OutputConfig.hpp"
#include "render/media/FrameSequenceEncoder.hpp"

namespace klipo {

class Composition3DRendererPool;
class Device3DLayerFactory;

// What a render job writes.
enum class CompositionFileFormat { video, gif };
// "video", "gif"; none for any other text.
std::optional<CompositionFileFormat> compositionFileFormat(std::string_view rawValue);
std::string_view rawValue(CompositionFileFormat format);

// Turns a composition into a movie, an animated GIF or a PNG still.
// Stateless: every call resolves its own composition and makes its own
// encoder. The calls block while they render; run them off the UI thread.
struct CompositionRenderer {
    // A render job.
    struct Config {
        CompositionSpec spec;  // beat and mark times already resolved
        std::filesystem::path output;
        // Relative asset paths resolve here; none: the spec's own assetRoot.
        std::optional<std::filesystem::path> assetRoot;
        std::shared_ptr<Composition3DRendererPool> rendererPool;  // none for a one-off export
        CompositionFileFormat fileFormat = CompositionFileFormat::video;
        CompositionVideoCodec videoCodec = CompositionVideoCodec::h264;
        OutputConfig::Container container = OutputConfig::Container::mp4;
        // Makes 3D device layers; none: the lit phone on the GL thread.
        std::shared_ptr<const Device3DLayerFactory> device3D;
        // `output` is a hidden file the caller made and holds (HeldFile):
        // the frames go straight into it.
        bool writeInPlace = false;
    };

    static constexpr std::string_view cancelledMessage = "The render was cancelled.";

    using Log = std::function<void(std::string_view line)>;
    using Progress = std::function<void(double fraction)>;

    // Draws every frame in order and encodes it. The file appears at
    // `output` only once it is complete: until then the frames go to a
    // hidden file beside it, which a failure removes, leaving any old file
    // untouched; the new file keeps the old one's permissions. No folder is
    // made. Throws Failure: "The composition is empty (0 frames).", the
    // read-only refusal of an existing file without write permission, the
    // output limits' sentences, "\"<name>\" changed while it was being
    // exported." for a picture file saved again while the frames are drawn
    // and read again, "The render was cancelled." once `stop` is
    // requested (checked before every frame and while the composition is
    // resolved, between layers; a movie's encoder is then neither waited for
    // nor flushed), the encoders' failures, and
    // for GIFs "No frames were rendered." or "Could not finalize the GIF file.".
    static void render(const Config& config, const Log& log, const Progress& onProgress = {},
                       std::stop_token stop = {});

    // Writes the frame at `atSeconds` (held within the composition) as a PNG
    // of the output size; the job's output, format, codec and container are
    // not used. Throws the output limits' sentences and those of the still
    // writer.
    static void renderStill(const Config& config, double atSeconds, const std::filesystem::path& to);

    // The composition time of `localSeconds` into the first scene whose
    // display name is `sceneID`; none when no scene has that name.
    static std::optional<double> globalTime(const CompositionSpec& spec, std::string_view sceneID,
                                            double localSeconds);

    // The movie container an export's container names.
    static OutputContainer outputContainer(OutputConfig::Container container);
};

}  // namespace klipo
