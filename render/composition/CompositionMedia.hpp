#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

#include "core/composition/ImageVideoShapeContent.hpp"
#include "render/composition/CompositionAssets.hpp"
#include "render/image/Image.hpp"
#include "render/image/ImageFile.hpp"
#include "render/image/Raster.hpp"

namespace klipo {

class CompositionMedia;
class SequentialClipReader;

// A clip window as the layers of one composition read it. Layers that show
// the same window of one file over the same seconds of one scene ask for
// the same clip times frame after frame, so they read one decoder; within a
// frame the first one's answer is every other one's, so each gets what a
// decoder of its own would have given it. One thread at a time, as layers.
class SharedClip {
public:
    ~SharedClip();
    SharedClip(const SharedClip&) = delete;
    SharedClip& operator=(const SharedClip&) = delete;

    // As `SequentialClipReader::frame`; the decoder opens on first use.
    std::shared_ptr<const Raster> frame(double clipSeconds, bool approximate);
    bool isOpen() const { return reader_ != nullptr; }
    // Closes the decoder; the next request reopens it.
    void release();
    // Gives the open decoder, and where it stood, to `to` (a clip of the
    // same window in a later resolution) when `to` has none open.
    void handDecoderTo(SharedClip& to);

private:
    friend class CompositionMedia;
    SharedClip(const CompositionMedia& owner, std::filesystem::path url, VideoClip window, bool holdLastFrame);

    const CompositionMedia& owner_;
    std::filesystem::path url_;
    VideoClip window_;
    bool holdLastFrame_ = true;
    std::unique_ptr<SequentialClipReader> reader_;
    int readers_ = 0;  // layers reading it
    std::uint64_t lastUsed_ = 0;  // the owner's frame
    struct Answer {
        std::uint64_t frame = 0;
        double clipSeconds = 0;
        bool approximate = false;
        std::shared_ptr<const Raster> image;
    };
    std::optional<Answer> answer_;
};

// The pictures and clip decoders of one resolved composition, which its
// layers share: a picture is decoded once per file and stamp however many
// layers show it, a clip window read through one decoder (`SharedClip`),
// and no more decoders stay open than the bound allows.
class CompositionMedia : public std::enable_shared_from_this<CompositionMedia> {
public:
    // How picture files are decoded, a batch at a time, each answer in the
    // order asked: `readPictures`; tests give their own.
    using PictureReader =
        std::function<std::vector<std::optional<Image>>(const std::vector<ImageFile::Request>&, std::stop_token)>;
    // Once `stop` is requested, reads in progress end and none starts: the
    // pictures asked for then are none.
    static std::shared_ptr<CompositionMedia> make(PictureReader readPictures = &CompositionMedia::readPictures,
                                                  std::stop_token stop = {});
    // `ImageFile::readAll`, each read as `ImageFile::namedImage` takes it.
    static std::vector<std::optional<Image>> readPictures(const std::vector<ImageFile::Request>& requests,
                                                          std::stop_token stop);

    // How a layer shows a picture: `ImageFile::Request`'s `size` and `most`.
    struct Showing {
        std::optional<ImageFile::DrawSize> size;
        std::optional<ImageFile::DrawSize> most;
        bool operator==(const Showing&) const = default;
    };
    // The file as `read` found it, decoded once for each way it is shown
    // while it stays so; nothing when it does not load. Callable from any
    // thread: different pictures decode at once, and a caller asking for one
    // being decoded waits for that decode.
    std::optional<Image> picture(const CompositionFileStamp& read, const Showing& showing = {});
    // Decodes every picture of `wanted` not decoded yet, side by side, so
    // that `picture` then finds them.
    void prefetch(const std::vector<std::pair<CompositionFileStamp, Showing>>& wanted);

    // Where a layer shows: its scene and the scene seconds of its window.
    struct Place {
        std::size_t scene = 0;
        double start = 0, end = 0;
        auto operator<=>(const Place&) const = default;
    };
    // The clip window read by layers at `place`; `scrubbed` layers (3D
    // screens, which ask approximately while the user scrubs) read apart
    // from the others. Kept alive by the layers holding it.
    std::shared_ptr<SharedClip> clip(const std::filesystem::path& url, const VideoClip& window, bool holdLastFrame,
                                     const Place& place, bool scrubbed);

    // Frames are numbered: within one, layers of one clip share its answer.
    void beginFrame() { ++frame_; }
    std::uint64_t currentFrame() const { return frame_; }
    // Closes the decoders used longest ago while more than `most` are open;
    // those the current frame used stay open, however many.
    void boundOpenClips(std::size_t most);

    // Decoders open now, and pictures decoded so far.
    std::size_t openDecoders() const;
    std::size_t picturesDecoded() const;

private:
    CompositionMedia(PictureReader readPictures, std::stop_token stop)
        : readPictures_(std::move(readPictures)), stop_(std::move(stop)) {}

    struct Picture {
        CompositionFileStamp read;
        Showing showing;
        std::shared_future<std::optional<Image>> image;  // ready once decoded
        std::uint64_t id = 0;
    };
    struct Decode {
        std::promise<std::optional<Image>> decoded;
        CompositionFileStamp read;
        Showing showing;
        std::uint64_t id = 0;
    };
    // The entry of each picture not asked for yet, whose decode the caller
    // then owes; the future of one asked for already.
    std::shared_future<std::optional<Image>> claim(const CompositionFileStamp& read, const Showing& showing,
                                                   std::vector<Decode>& owed);
    void decode(std::vector<Decode>& owed);

    const PictureReader readPictures_;
    const std::stop_token stop_;
    mutable std::mutex picturesLock_;
    std::map<std::filesystem::path, std::vector<Picture>> pictures_;  // picturesLock_
    std::size_t picturesDecoded_ = 0;  // picturesLock_
    std::uint64_t nextPictureID_ = 0;  // picturesLock_

    struct ClipKey {
        std::filesystem::path url;
        double trimStartSec = 0;
        std::optional<double> trimEndSec;
        bool holdLastFrame = true;
        Place place;
        bool scrubbed = false;
        auto operator<=>(const ClipKey&) const = default;
    };
    std::map<ClipKey, std::unique_ptr<SharedClip>> clips_;
    std::uint64_t frame_ = 0;
};

// What a layer reads its media through: the composition's shared media and
// the layer's place there. Made alone (no composition), a layer has media of
// its own.
struct LayerMedia {
    std::shared_ptr<CompositionMedia> media = CompositionMedia::make();
    CompositionMedia::Place place;

    std::optional<Image> picture(const CompositionFileStamp& read,
                                 const CompositionMedia::Showing& showing = {}) const {
        return media->picture(read, showing);
    }
    std::shared_ptr<SharedClip> clip(const std::filesystem::path& url, const VideoClip& window, bool holdLastFrame,
                                     bool scrubbed = false) const {
        return media->clip(url, window, holdLastFrame, place, scrubbed);
    }
};

}  // namespace klipo
