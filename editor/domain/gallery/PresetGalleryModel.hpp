#pragma once

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/domain/gallery/PresetGalleryItem.hpp"
#include "editor/domain/models/EditorScheduler.hpp"
#include "render/preview/CompositionPreview.hpp"

namespace klipo {

struct BundledBackground;
class Composition3DRendererPool;
class PresetGalleryPreviews;
class PreviewPlayer;

// The state of the "Motion Presets" window: the cards, the selected one, and
// a muted, looping preview of its demonstration on the model's own player,
// with its own 3D renderer pool and carrier clip. Everything runs on the
// model's thread; preview builds run on the background work and come back
// through the scheduler's queue. Each selection and stop moves `generation`
// on, and a build that finds it moved is dropped.
class PresetGalleryModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<std::string> selectedID READ selectedID NOTIFY selectedIDChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(std::optional<std::string> errorMessage READ errorMessage NOTIFY errorMessageChanged)

public:
    using ArtworkLookup = std::function<std::optional<std::filesystem::path>(const BundledBackground&)>;

    struct Dependencies {
        std::shared_ptr<EditorScheduler> scheduler;
        std::shared_ptr<BackgroundWork> background;
        std::shared_ptr<PreviewPlayer> player;
        std::shared_ptr<PresetGalleryPreviews> previews;
        ArtworkLookup artwork;  // none: the built-in backgrounds
        std::filesystem::path carrier = carrierURL();
    };

    static constexpr CompositionOutput previewOutput{360, 640, 30};
    // The backdrop picture on the demonstration's phone screen: the
    // backgrounds after "default", in turn by the card's accent.
    static const BundledBackground& previewBackground(const PresetGalleryItem& item);

    explicit PresetGalleryModel(Dependencies dependencies, QObject* parent = nullptr);
    ~PresetGalleryModel() override;

    // "Klipo/preset-gallery-carrier.mov" in the user's cache folder (the
    // temporary folder without one), apart from the editor's carrier.
    static std::filesystem::path carrierURL();

    const std::vector<PresetGalleryItem>& items() const { return items_; }
    const std::optional<std::string>& selectedID() const { return selectedID_; }
    bool isLoading() const { return isLoading_; }
    bool isPlaying() const { return isPlaying_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    PreviewPlayer& player() const { return *player_; }
    const std::shared_ptr<Composition3DRendererPool>& rendererPool() const { return rendererPool_; }
    std::uint64_t generation() const { return generation_; }
    // The first item whose id is `selectedID`.
    std::optional<PresetGalleryItem> selectedItem() const;

    // Shows and plays the item's demonstration; the card already shown only
    // resumes when paused. `done` runs when this selection has ended: built,
    // failed or overtaken.
    void select(const PresetGalleryItem& item, std::function<void()> done = {});
    void togglePlayback();
    void restart();
    // Ends playback and releases the preview; selectedID and errorMessage stay.
    void stop();

signals:
    void selectedIDChanged();
    void isLoadingChanged();
    void isPlayingChanged();
    void errorMessageChanged();

private:
    struct Build;
    void setSelectedID(std::optional<std::string> value);
    void setIsLoading(bool value);
    void setIsPlaying(bool value);
    void setErrorMessage(std::optional<std::string> value);
    void finishBuild(const std::shared_ptr<Build>& build);
    void seekToStartAndPlay();
    template <class F>
    void later(F work);

    std::shared_ptr<EditorScheduler> scheduler_;
    std::shared_ptr<BackgroundWork> background_;
    std::shared_ptr<PreviewPlayer> player_;
    std::shared_ptr<PresetGalleryPreviews> previews_;
    ArtworkLookup artwork_;
    std::filesystem::path carrier_;

    std::vector<PresetGalleryItem> items_;
    std::optional<std::string> selectedID_;
    bool isLoading_ = false;
    bool isPlaying_ = false;
    std::optional<std::string> errorMessage_;
    std::optional<CompositionPreview::Built> built_;
    std::uint64_t generation_ = 0;
    std::shared_ptr<Composition3DRendererPool> rendererPool_;
    // Callbacks hold this weakly: work arriving after the model is gone
    // does nothing.
    std::shared_ptr<PresetGalleryModel*> self_;
};

}  // namespace klipo
