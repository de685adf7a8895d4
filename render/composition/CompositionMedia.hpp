#pragma once

#include <compare>
#include <condition_variable>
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
#include <thread>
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
// layers share: a picture is read once per file and stamp however many
// layers show it, a clip window read through one decoder (`SharedClip`),
// and no more decoders stay open than the bound allows.
//
// Pictures read are kept within a memory budget: past it, those drawn the
// longest ago are let go, and read again when a frame needs them. Pictures
// a frame being drawn uses, and those shown over the next `readAheadSec`
// seconds, which are read ahead of it, away from the drawing thread, are
// never let go. A layer or fill that keeps what it drew from a picture lets
// go of it once it is not drawn (`CompositionLayerContentRenderer::dropPictures`,
// `CompositionFill::dropPicturesUnlessDrawn`).
class CompositionMedia : public std::enable_shared_from_this<CompositionMedia> {
public:
    // How picture files are read, a batch at a time, each answer in the
    // order asked: `readPictures`; tests give their own.
    using PictureReader =
        std::function<std::vector<ImageFile::Read>(const std::vector<ImageFile::Request>&, std::stop_token)>;
    // Once `stop` is requested, reads in progress end and none starts: the
    // pictures asked for then are none. `budget`: the bytes of pixels kept.
    static std::shared_ptr<CompositionMedia> make(PictureReader readPictures = &CompositionMedia::readPictures,
                                                  std::stop_token stop = {},
                                                  std::uint64_t budget = pictureBudget());
    ~CompositionMedia();
    // `ImageFile::readAll`.
    static std::vector<ImageFile::Read> readPictures(const std::vector<ImageFile::Request>& requests,
                                                     std::stop_token stop);

    // The budget a composition's pictures are kept within: an eighth of the
    // machine's memory, at least kLeastPictureBytes, at most
    // kMostPictureBytes. A slideshow of twelve-megapixel photos keeps a
    // hundred or so at most, far more than the seconds read ahead need.
    static std::uint64_t pictureBudget();
    static constexpr std::uint64_t kLeastPictureBytes = std::uint64_t(256) << 20;
    static constexpr std::uint64_t kMostPictureBytes = std::uint64_t(1) << 30;
    // How far ahead of a frame its pictures are read: reads take a fraction
    // of a second for a photo, a few seconds for the largest pictures.
    static constexpr double readAheadSec = 3;

    // How a layer shows a picture: `ImageFile::Request`'s `size` and `most`.
    struct Showing {
        std::optional<ImageFile::DrawSize> size;
        std::optional<ImageFile::DrawSize> most;
        bool operator==(const Showing&) const = default;
    };
    // The file as `read` found it, read once for each way it is shown while
    // it stays so and is kept; nothing when it does not load. Callable from
    // any thread: different pictures read at once, and a caller asking for
    // one being read waits for that read (or reads it, when it is only
    // waiting to be read ahead). A picture asked for counts as drawn in the
    // current frame.
    std::optional<Image> picture(const CompositionFileStamp& read, const Showing& showing = {});
    // Reads every picture of `wanted` not read yet, side by side, so that
    // `picture` then finds them; with `withinBudget`, in the order given,
    // only while those it read fit the budget.
    void prefetch(const std::vector<std::pair<CompositionFileStamp, Showing>>& wanted, bool withinBudget = false);
    // Takes the pictures `other` (a composition resolved before) keeps read
    // from files unchanged since, and its count of frames.
    void keepPicturesOf(const CompositionMedia& other);

    // A picture drawn from `from` to `to`, in seconds of the composition.
    struct Shown {
        CompositionFileStamp read;
        Showing showing;
        double from = 0, to = 0;
    };
    // The pictures layers draw through `picture`, and when: what `readAhead`
    // reads.
    void setSchedule(std::vector<Shown> shown);
    // Starts reading, away from the caller, the scheduled pictures shown
    // from `t` to `t + readAheadSec` that are not read, and lets go of the
    // pictures past the budget that neither those nor the current frame
    // use. Call it as a frame at `t` begins.
    void readAhead(double t);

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
    void beginFrame();
    std::uint64_t currentFrame() const { return frame_; }
    // Closes the decoders used longest ago while more than `most` are open;
    // those the current frame used stay open, however many.
    void boundOpenClips(std::size_t most);

    // Decoders open now, pictures read so far (each time read), and the
    // bytes of those kept now.
    std::size_t openDecoders() const;
    std::size_t picturesDecoded() const;
    std::uint64_t keptBytes() const;

private:
    CompositionMedia(PictureReader readPictures, std::stop_token stop, std::uint64_t budget)
        : readPictures_(std::move(readPictures)), stop_(std::move(stop)), budget_(budget) {}

    struct Picture {
        CompositionFileStamp read;
        Showing showing;
        std::shared_future<std::optional<Image>> image;  // ready once read
        std::uint64_t id = 0;
        bool kept = false;  // read, its bytes counted
        std::uint64_t bytes = 0;
        std::uint64_t lastUsed = 0;  // the frame that drew it last, or read it ahead
    };
    struct Decode {
        std::promise<std::optional<Image>> decoded;
        CompositionFileStamp read;
        Showing showing;
        std::uint64_t id = 0;
    };
    Picture* find(const CompositionFileStamp& read, const Showing& showing);
    // The entry of each picture not asked for yet, whose read the caller
    // then owes; the future of one asked for already.
    std::shared_future<std::optional<Image>> claim(const CompositionFileStamp& read, const Showing& showing,
                                                   std::vector<Decode>& owed);
    void decode(std::vector<Decode>& owed, std::stop_token stop);
    void erase(const std::filesystem::path& path, std::uint64_t id);
    // Lets go of the pictures drawn longest ago while more than the budget
    // is kept, but none the current frame uses.
    void letGoPastBudget();
    void readAheadLoop(std::stop_token stop);

    const PictureReader readPictures_;
    const std::stop_token stop_;
    const std::uint64_t budget_;
    mutable std::mutex picturesLock_;
    std::condition_variable_any aheadWaiting_;
    std::map<std::filesystem::path, std::vector<Picture>> pictures_;  // picturesLock_
    std::size_t picturesDecoded_ = 0;  // picturesLock_
    std::uint64_t nextPictureID_ = 0;  // picturesLock_
    std::uint64_t keptBytes_ = 0;  // picturesLock_
    std::uint64_t pictureFrame_ = 0;  // picturesLock_: the frame being drawn
    std::vector<Shown> schedule_;  // picturesLock_
    std::vector<Decode> aheadOwed_;  // picturesLock_: reads ahead not begun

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

    // Reads ahead; started by the first read ahead, ended first of all.
    std::jthread aheadReader_;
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
