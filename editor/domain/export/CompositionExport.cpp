#include "editor/domain/export/CompositionExport.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "core/composition/CompositionTimeline.hpp"
#include "core/support/Failure.hpp"
#include "core/support/Files.hpp"

namespace klipo::CompositionExport {

namespace fs = std::filesystem;

namespace {

// A hidden file this export made beside the destination and so may remove:
// created exclusively, never through a link, and gone on every way out.
class ClaimedFile {
public:
    explicit ClaimedFile(fs::path path) : path_(std::move(path)) {
        FileDescriptor file{::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)};
        if (file.fd >= 0) return;
        const int error = errno;
        const std::string name = path_.filename().string().substr(hiddenPrefixLength(path_));
        path_.clear();
        if (error == EEXIST) throw Failure(fmt::format("\"{}\" is already being exported.", name));
        throw Failure(fmt::format("Could not create a temporary file beside \"{}\": {}.", name,
                                  std::strerror(error)));
    }
    ~ClaimedFile() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove(path_, ignored);
    }
    ClaimedFile(const ClaimedFile&) = delete;
    ClaimedFile& operator=(const ClaimedFile&) = delete;

    const fs::path& path() const { return path_; }
    // The file went elsewhere under another name; this name is free again.
    void release() { path_.clear(); }

private:
    static std::size_t hiddenPrefixLength(const fs::path& path) {
        const std::string name = path.filename().string();
        for (std::string_view prefix : {std::string_view(".klipo-visual-"), std::string_view(".klipo-muxed-")})
            if (name.starts_with(prefix)) return prefix.size();
        return 0;
    }

    fs::path path_;
};

fs::path beside(const fs::path& destination, std::string_view prefix) {
    return destination.parent_path() / (std::string(prefix) + destination.filename().string());
}

}  // namespace

fs::path visualFile(const fs::path& destination) { return beside(destination, ".klipo-visual-"); }

fs::path muxedFile(const fs::path& destination) { return beside(destination, ".klipo-muxed-"); }

CompositionSpec scaledSpec(const CompositionSpec& spec, std::int64_t width, std::int64_t height, std::int64_t fps) {
    const double sx = double(width) / double(std::max<std::int64_t>(spec.output.widthPx, 1));
    const double sy = double(height) / double(std::max<std::int64_t>(spec.output.heightPx, 1));
    CompositionSpec scaled = spec;
    for (CompositionScene& scene : scaled.scenes) {
        for (CompositionLayer& layer : scene.layers) {
            layer.position.x *= sx;
            layer.position.y *= sy;
            if (DeviceContent* device = layer.content.asDevice()) device->basePaddingPx *= std::min(sx, sy);
        }
    }
    scaled.output = {width, height, fps};
    return scaled;
}

void run(const Job& job, Engine& engine, const Progress& progress) {
    const auto size = ReelExporter::targetDimensions(job.spec.output.widthPx, job.spec.output.heightPx,
                                                     job.resolution, job.format);
    const std::int64_t fps = std::max<std::int64_t>(job.spec.output.fps, 1);
    const bool gif = job.format == ExportFormat::gif;
    Render render{scaledSpec(job.spec, size.width, size.height,
                             gif ? std::min(fps, ReelExporter::animatedFpsCap) : fps),
                  job.destination,
                  job.assetRoot,
                  job.format,
                  job.codec,
                  job.container};
    // A size the renderer refuses fails before any file exists.
    engine.checkOutput(render.spec.output);

    auto scaled = [&progress](double scale) {
        return [&progress, scale](double fraction) {
            if (progress) progress(fraction * scale);
        };
    };
    // A GIF has no sound; a movie without an audio section needs no mux.
    // The renderer itself only replaces the destination once complete.
    if (gif || !render.spec.audio) return engine.render(render, scaled(1.0));

    const ClaimedFile visual(visualFile(job.destination));
    ClaimedFile muxed(muxedFile(job.destination));
    render.output = visual.path();
    engine.render(render, scaled(0.95));
    engine.mux(visual.path(), *render.spec.audio, job.assetRoot, CompositionTimeline(render.spec).totalSec(),
               muxed.path(), job.container);
    std::error_code error;
    fs::rename(muxed.path(), job.destination, error);
    if (error)
        throw Failure(fmt::format("Could not replace \"{}\": {}.", job.destination.filename().string(),
                                  error.message()));
    muxed.release();
}

}  // namespace klipo::CompositionExport
