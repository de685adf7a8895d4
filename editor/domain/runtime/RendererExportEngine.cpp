/*
 * Carries out the two halves of an export: an export request becomes a renderer configuration
 * whose frames are drawn to a file, and a second call adds sound to a frames file that already
 * exists. The sole state is the 3D layer factory, which goes unchanged into each render. Failures
 * are not caught here, so they reach the export that called.
 */
#include "editor/domain/runtime/RendererExportEngine.hpp"

#include "render/audio/CompositionAudioMuxer.hpp"
#include "render/composition/CompositionOutputLimits.hpp"
#include "render/composition/CompositionRenderer.hpp"

namespace klipo {

void RendererExportEngine::checkOutput(const CompositionOutput& output) const { CompositionOutputLimits::check(output); }

void RendererExportEngine::render(const CompositionExport::Render& render, const CompositionExport::Progress& progress,
                                  std::stop_token stop) {
    CompositionRenderer::Config config;
    config.spec = render.spec;
    config.output = render.output;
    config.assetRoot = render.assetRoot;
    // Any format other than gif is rendered as video.
    config.fileFormat = render.format == ExportFormat::gif ? CompositionFileFormat::gif : CompositionFileFormat::video;
    config.videoCodec = avCodec(render.codec);
    config.container = render.container;
    config.device3D = device3D_;
    config.writeInPlace = render.inPlace;
    // The editor leaves the renderer's progress lines out.
    CompositionRenderer::render(config, {}, progress, std::move(stop));
}

MovieSound RendererExportEngine::mux(const std::filesystem::path& visual, const CompositionAudio& audio,
                                     const std::optional<std::filesystem::path>& assetRoot, double totalSec,
                                     HeldFile& output, OutputConfig::Container container, std::stop_token stop) {
    // The container is translated into the renderer's own type first, because the muxer takes that
    // one.
    return CompositionAudioMuxer::mux(visual, audio, assetRoot, totalSec, output,
                                      CompositionRenderer::outputContainer(container), {}, std::move(stop));
}

}  // namespace klipo
