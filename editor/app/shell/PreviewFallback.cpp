/*
 * Stands in for rendering and playback: a preview made here takes only its length from the
 * composition and gives no frame for any time. The player holds one preview at a time, whose
 * length bounds what a seek can reach. Time moves only through a seek or a change of item, since
 * no clock runs here.
 */
#include "editor/app/shell/PreviewFallback.hpp"

#include <algorithm>

#include "core/composition/CompositionTimeline.hpp"

namespace klipo {
namespace {

class FramelessSource final : public EditorFrameSource {};

class FramelessPreview final : public EditorPreview {
public:
    explicit FramelessPreview(double totalSec) : totalSec_(totalSec) {}
    double totalSec() const override { return totalSec_; }
    void setFrameSource(std::shared_ptr<EditorFrameSource>) override {}
    void setScrubQuality(bool) override {}
    std::shared_ptr<const Raster> renderLiveFrame(double) override { return nullptr; }

private:
    double totalSec_;
};

}  // namespace

std::shared_ptr<EditorPreview> FramelessPreviewFactory::make(const CompositionSpec& spec,
                                                             const std::optional<std::filesystem::path>&,
                                                             const std::filesystem::path&) {
    return std::make_shared<FramelessPreview>(CompositionTimeline(spec).totalSec());
}

std::shared_ptr<EditorFrameSource> FramelessPreviewFactory::makeFrameSource(
    const CompositionSpec&, const std::optional<std::filesystem::path>&) {
    return std::make_shared<FramelessSource>();
}

void StillEditorPlayer::replaceCurrentItem(std::shared_ptr<EditorPreview> preview) {
    item_ = std::move(preview);
    // A new item keeps the current rate, but having none forces 0, as play() does.
    if (!item_) rate_ = 0;
    time_ = 0;
}

void StillEditorPlayer::seek(MediaTime time, std::function<void()> completion) {
    const double end = item_ ? item_->totalSec() : 0;
    // Without an item the end is 0, so each seek lands there; with a 12-second item, 15 lands at
    // 12.
    time_ = std::clamp(time.seconds(), 0.0, end);
    if (observer_) observer_(time_);
    if (completion) completion();
}

}  // namespace klipo
