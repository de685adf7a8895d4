#include "editor/domain/export/CompositionExport.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "core/composition/CompositionTimeline.hpp"
#include "core/support/Failure.hpp"
#include "core/support/Files.hpp"
#include "core/support/HeldFiles.hpp"

namespace klipo::CompositionExport {

namespace fs = std::filesystem;

namespace {

fs::path beside(const fs::path& destination, std::string_view prefix) {
    return destination.parent_path() / (std::string(prefix) + destination.filename().string());
}

}  // namespace

fs::path visualFile(const fs::path& destination) { return beside(destination, ".klipo-visual-"); }

fs::path muxedFile(const fs::path& destination) { return beside(destination, ".klipo-muxed-"); }

namespace {

// The hidden files of the export to `destination`, held while it runs so
// that a later export to the same file is refused, and taken over when the
// export that held them died. A claim that cannot be told from a live one is
// kept; the refusal names all that keeps either name, so that one removal
// lets the export go.
struct Claims {
    HeldFile visual, muxed;
};

Claims claim(const fs::path& destination) {
    const fs::path names[] = {visualFile(destination), muxedFile(destination)};
    try {
        HeldFile visual = HeldFile::create(names[0], true);
        return {std::move(visual), HeldFile::create(names[1], true)};
    } catch (const fs::filesystem_error& error) {
        const std::string name = destination.filename().string();
        if (error.code() != std::errc::file_exists)
            throw Failure(fmt::format("Could not create a temporary file beside \"{}\": {}.", name,
                                      error.code().message()));
        // Ours went as the error left the scope above: what is left is another's.
        std::vector<fs::path> entries;
        for (const fs::path& claimed : names)
            for (fs::path& entry : entriesTakingName(claimed)) entries.push_back(std::move(entry));
        if (entries.empty()) throw Failure(fmt::format("\"{}\" is already being exported.", name));
        throw Failure(fmt::format("\"{}\" is already being exported. If no export to it is running, remove {}.",
                                  name, quotedList(entries)));
    }
}

}  // namespace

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

MovieSound run(const Job& job, Engine& engine, const Progress& progress, std::stop_token stop) {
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
    // The folder is the user's choice: one that went away is not made again.
    const fs::path folder = job.destination.has_parent_path() ? job.destination.parent_path() : fs::path(".");
    std::error_code missing;
    if (!fs::is_directory(folder, missing))
        throw Failure(fmt::format("The folder of \"{}\" no longer exists.", job.destination.filename().string()));
    refuseReadOnly(job.destination);
    // What killed exports left here goes before this one adds its own.
    removeStaleHiddenFiles(folder);

    auto scaled = [&progress](double scale) {
        return [&progress, scale](double fraction) {
            if (progress) progress(fraction * scale);
        };
    };
    // A GIF has no sound; a movie without an audio section needs no mux.
    // The renderer itself only replaces the destination once complete.
    if (gif || !render.spec.audio) {
        engine.render(render, scaled(1.0), stop);
        return {};
    }

    auto [visual, muxed] = claim(job.destination);
    render.output = visual.path();
    render.inPlace = true;
    engine.render(render, scaled(0.95), stop);
    const Failure stopped("The export was stopped.");
    if (stop.stop_requested()) throw stopped;
    MovieSound sound;
    try {
        sound = engine.mux(visual.path(), *render.spec.audio, job.assetRoot, CompositionTimeline(render.spec).totalSec(),
                           muxed, job.container, stop);
    } catch (...) {
        if (stop.stop_requested()) throw stopped;
        throw;
    }
    if (stop.stop_requested()) throw stopped;
    try {
        (sound.silent ? visual : muxed).commitTo(job.destination);
    } catch (const fs::filesystem_error& error) {
        throw Failure(fmt::format("Could not replace \"{}\": {}.", job.destination.filename().string(),
                                  error.code().message()));
    }
    return sound;
}

}  // namespace klipo::CompositionExport
