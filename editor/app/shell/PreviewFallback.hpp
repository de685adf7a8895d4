#pragma once

#include "editor/domain/models/EditorPreview.hpp"

namespace klipo {

// The preview the program runs with while no live preview build is linked
// in: the timeline still has its length and the playhead its time, but no
// frames are drawn and playback does not advance.
class FramelessPreviewFactory final : public EditorPreviewFactory {
public:
    void ensureCarrier(double, const std::filesystem::path&) override {}
    std::shared_ptr<EditorPreview> make(const CompositionSpec& spec,
                                        const std::optional<std::filesystem::path>& assetRoot,
                                        const std::filesystem::path& carrier) override;
    std::shared_ptr<EditorFrameSource> makeFrameSource(const CompositionSpec& spec,
                                                       const std::optional<std::filesystem::path>& assetRoot) override;
    void removeAllRenderers() override {}
};

// A player over such previews: seeks land at once, play only sets the rate.
class StillEditorPlayer final : public EditorPlayer {
public:
    void play() override { rate_ = item_ ? 1 : 0; }
    void pause() override { rate_ = 0; }
    double rate() const override { return rate_; }
    double currentTime() const override { return time_; }
    bool hasItem() const override { return item_ != nullptr; }
    void replaceCurrentItem(std::shared_ptr<EditorPreview> preview) override;
    void seek(MediaTime time, std::function<void()> completion) override;
    void redrawCurrentFrame() override {}
    void setPeriodicTimeObserver(MediaTime, std::function<void(double)> observer) override {
        observer_ = std::move(observer);
    }
    void setEndOfItemObserver(std::function<void()>) override {}

private:
    std::shared_ptr<EditorPreview> item_;
    double rate_ = 0;
    double time_ = 0;
    std::function<void(double)> observer_;
};

}  // namespace klipo
