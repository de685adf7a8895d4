#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "render/composition/CompositionRenderer.hpp"
#include "render/preview/CompositionFrameSource.hpp"

namespace klipo {

class ResolvedComposition;

// Draws preview frames from a resolved composition, as an export would.
class ResolvedFrameDrawer final : public PreviewFrameDrawer {
public:
    explicit ResolvedFrameDrawer(std::shared_ptr<ResolvedComposition> resolved);

    bool needsMainActorRender() const override;
    Image frame(double t) override;
    void frameAsync(double t, std::function<void(Image)> done) override;
    void setScrubQuality(bool on) override;

    // The frame source over `config`'s composition at its output size and
    // rate (output, format and codec are not used). Throws Failure.
    static std::shared_ptr<const CompositionFrameSource> source(const CompositionRenderer::Config& config);

private:
    std::shared_ptr<ResolvedComposition> resolved_;
};

}  // namespace klipo
