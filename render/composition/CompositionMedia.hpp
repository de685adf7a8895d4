#pragma once

#include <atomic>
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
#include "render/composition/PictureKeeper.hpp"
#include "render/composition/ShownPicture.hpp"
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
// layers share: a clip window is read through one decoder (`SharedClip`), and
// no more decoders stay open than the bound allows. Pictures are read and
// kept by `keeper`, the process's by default, once for every layer and
// composition showing the same file as it was and the same way, within the
// one budget all share (`PictureKeeper`).
//
// Each file is stamped once, by its first use (`stamp`), and every layer,
// background and fill showing it asks for that version: no composition draws
// two versions of one file.
//
// A file read (again) is the version a layer stamped while it is as stamped,
// or while its size is and its bytes are those of that stamp (their
// `ContentDigest`), whatever its times and inode say: one touched, its mode
// set, an extended attribute, a hard link, its own bytes saved again or put
// in its place, is the same version. The bytes of a stamp are those first
// read from the file as stamped, or first drawn from it moved but for its
// size and modification time, by this composition or any other drawing
// through the keeper: one version for all. Before then, a file whose
// modification time moved is another version, for nothing tells what it
// held.
//
// The pictures a frame draws stay kept until the next frame ends. Those the
// schedule shows later are wanted, the sooner the more, and read ahead, away
// from the drawing thread, while they fit the budget, up to `readAheadSec`
// seconds ahead. A layer or fill that keeps what it drew from a picture lets
// go of it once it is not drawn (`CompositionLayerContentRenderer::dropPictures`,
// `CompositionFill::dropPicturesUnlessDrawn`).
class CompositionMedia : public std::enable_shared_from_this<CompositionMedia> {
public:
    // How picture files are read, a batch at a time, each answer in the
    // order asked: `readPictures`; tests give their own.
    using PictureReader =
        std::function<std::vector<ImageFile::Read>(const std::vector<ImageFile::Request>&, std::stop_token)>;
    // Which version of a file a picture read (again) is drawn from.
    enum class Versions {
        // The file as it is now: a preview shows a picture saved again once
        // it reads it again, or looks at it again (`lookAgain`).
        current,
        // Only the file as the layers stamped it: a read finding it changed
        // ends the frame with the Failure "\"<name>\" changed while it was
        // being exported.", so that an export never shows two versions of
        // one picture.
        asStamped,
    };
    // Once `stop` is requested, reads in progress end and none starts: the
    // pictures asked for then are none.
    static std::shared_ptr<CompositionMedia> make(PictureReader readPictures = &CompositionMedia::readPictures,
                                                  std::stop_token stop = {},
                                                  std::shared_ptr<PictureKeeper> keeper = PictureKeeper::process(),
                                                  Versions versions = Versions::current);
    ~CompositionMedia();
    // `ImageFile::readAll`.
    static std::vector<ImageFile::Read> readPictures(const std::vector<ImageFile::Request>& requests,
                                                     std::stop_token stop);

    // How far ahead of a frame its pictures are read: reads take a fraction
    // of a second for a photo, a few seconds for the largest pictures.
    static constexpr double readAheadSec = 3;

    using Showing = PictureShowing;
    // The file at `path` as this composition first stamped it: one `stat`,
    // the first time it is asked for. Any thread.
    FileStamp stamp(const std::filesystem::path& path);
    // The file as `read` found it, read once for each way it is shown while
    // it stays so and is kept; nothing when it does not load. Callable from
    // any thread: different pictures read at once, and a caller asking for
    // one being read waits for that read. The current frame pins it. Throws
    // the Failure `Versions::asStamped` names.
    std::optional<Image> picture(const FileStamp& read, const Showing& showing = {});
    // Reads every picture of `wanted` not kept yet, side by side, so that
    // `picture` then finds them.
    void prefetch(const std::vector<ShownPicture>& wanted);
    // With `Versions::current`, each picture asked for afterwards is looked
    // at again the first time it is asked for (one stat of its file), and
    // read again if its file has changed since it was stamped or last looked
    // at. Any thread.
    void lookAgain() { looks_.fetch_add(1, std::memory_order_relaxed); }
    // The version of the file `read` names that `picture(read, showing)`
    // draws now: a newer one a read or a look found. A layer that keeps what
    // it made of a picture makes it again once this moves. Any thread.
    FileStamp version(const FileStamp& read, const Showing& showing = {}) { return version({read, showing}, true).read; }

    // A picture drawn from `from` to `to`, in seconds of the composition.
    struct Shown {
        FileStamp read;
        Showing showing;
        double from = 0, to = 0;
    };
    // Reads the pictures of `shown` on this thread in the order they show:
    // the first whatever the budget (an edit's new picture is read while its
    // resolution is made), then those that fit it.
    void prefetchWithinBudget(std::vector<Shown> shown);
    // The pictures layers draw through `picture`, and when: what `readAhead`
    // reads.
    void setSchedule(std::vector<Shown> shown);
    // Says which scheduled pictures show from `t` on and how soon, and starts
    // reading, away from the caller, those shown by `t + readAheadSec` that
    // fit the budget. Call it as a frame at `t` begins.
    void readAhead(double t);
    // Waits until the reads ahead asked so far are done or found not to fit.
    void settleReadAhead();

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
    // The pictures a frame draws stay pinned until the next one ends.
    void beginFrame();
    void endFrame();
    std::uint64_t currentFrame() const { return frame_; }
    // Closes the decoders used longest ago while more than `most` are open;
    // those the current frame used stay open, however many.
    void boundOpenClips(std::size_t most);

    // Decoders open now, and pictures this composition read (each time read).
    std::size_t openDecoders() const;
    std::size_t picturesDecoded() const { return picturesDecoded_; }
    const PictureKeeper& keeper() const { return *keeper_; }

private:
    CompositionMedia(PictureReader readPictures, std::stop_token stop, std::shared_ptr<PictureKeeper> keeper,
                     Versions versions);

    // Reads what is owed, outside any lock, and hands the keeper what was
    // found: a file that is not the version stamped (see the class), before
    // or after its read, is changed.
    void decode(std::vector<PictureKeeper::Owed> owed, std::stop_token stop);
    // Whether the file found as `now` holds the version `asked` stamps, its
    // bytes being of `digest`.
    bool isVersion(const FileStamp& asked, const FileStamp& now, const std::optional<std::uint64_t>& digest);
    // The same, by its stamp alone before its bytes are read: false only
    // when no bytes could make it the version.
    bool isVersion(const FileStamp& asked, const FileStamp& now);
    // The version of the picture asked for that this composition draws now:
    // the newer stamp a read or a look found, for a file that changed. With
    // `look`, one not looked at since the last `lookAgain` is looked at now.
    ShownPicture version(const ShownPicture& asked, bool look = false);
    std::vector<PictureKeeper::Want> wantsFrom(double t, const std::vector<Shown>& shown);
    void readAheadLoop(std::stop_token stop);

    const PictureReader readPictures_;
    const std::stop_token stop_;
    const std::shared_ptr<PictureKeeper> keeper_;
    const PictureKeeper::HolderID holder_;
    const Versions versions_;
    std::atomic<std::size_t> picturesDecoded_{0};
    std::atomic<std::uint64_t> looks_{0};  // lookAgain calls
    std::mutex stampLock_;
    std::map<std::filesystem::path, FileStamp> stamps_;  // stampLock_
    std::mutex versionLock_;
    struct Version {
        ShownPicture asked;
        FileStamp now;
        std::uint64_t looked = 0;  // `lookAgain` calls when its file was last looked at
    };
    // versionLock_: the version of each picture whose file a read or a look
    // found, by the file asked for.
    std::map<std::filesystem::path, std::vector<Version>> versionsFound_;
    Version* versionFor(const ShownPicture& asked);                    // versionLock_
    void setVersion(const ShownPicture& asked, const FileStamp& now);  // versionLock_

    std::mutex aheadLock_;
    std::condition_variable_any aheadChanged_;
    std::vector<Shown> schedule_;  // aheadLock_
    std::uint64_t aheadAsked_ = 0, aheadLooked_ = 0;  // aheadLock_: readAhead calls, and those the reader took up
    bool aheadBusy_ = false, aheadEnded_ = false;  // aheadLock_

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

    FileStamp stamp(const std::filesystem::path& path) const { return media->stamp(path); }
    std::optional<Image> picture(const FileStamp& read,
                                 const CompositionMedia::Showing& showing = {}) const {
        return media->picture(read, showing);
    }
    FileStamp version(const FileStamp& read, const CompositionMedia::Showing& showing = {}) const {
        return media->version(read, showing);
    }
    std::shared_ptr<SharedClip> clip(const std::filesystem::path& url, const VideoClip& window, bool holdLastFrame,
                                     bool scrubbed = false) const {
        return media->clip(url, window, holdLastFrame, place, scrubbed);
    }
};

}  // namespace klipo
