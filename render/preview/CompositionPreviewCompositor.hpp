#pragma once

#include <memory>
#include <mutex>

#include "render/image/ImageContext.hpp"
#include "render/preview/FrameSourceBox.hpp"
#include "render/preview/VideoComposition.hpp"

namespace klipo {

// The one instruction of a preview's video composition: it carries the box
// to the compositor with every frame request.
class CompositionPreviewInstruction final : public VideoCompositionInstruction {
public:
    CompositionPreviewInstruction(MediaTimeRange timeRange, int sourceTrackID, std::shared_ptr<FrameSourceBox> box);

    MediaTimeRange timeRange() const override { return timeRange_; }
    bool enablePostProcessing() const override { return false; }
    bool containsTweening() const override { return true; }
    std::vector<int> requiredSourceTrackIDs() const override { return {sourceTrackID_}; }
    int passthroughTrackID() const override { return 0; }
    const std::shared_ptr<FrameSourceBox>& box() const { return box_; }

private:
    MediaTimeRange timeRange_;
    int sourceTrackID_;
    std::shared_ptr<FrameSourceBox> box_;
};

// Draws every frame the preview player asks for from the box's current
// frame source and paints it into the request's pixel buffer. The carrier
// frames the player decodes are never read.
class CompositionPreviewCompositor final : public VideoCompositor {
public:
    // The paint context is made once and shared by all paints.
    CompositionPreviewCompositor();
    explicit CompositionPreviewCompositor(ImageContext context);

    void renderContextChanged(std::shared_ptr<PreviewRenderContext> context) override;
    void startRequest(std::shared_ptr<VideoFrameRequest> request) override;

    // Scales a frame wider or narrower than the buffer to the buffer's width
    // (both directions alike), crops it to the buffer and paints it there.
    static void paint(const Image& frame, Raster& buffer, const ImageContext& context);

private:
    std::mutex renderContextLock_;
    std::shared_ptr<PreviewRenderContext> renderContext_;  // renderContextLock_
    ImageContext context_;
};

}  // namespace klipo
