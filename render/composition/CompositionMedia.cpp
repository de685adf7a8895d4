#include "render/composition/CompositionMedia.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/image/ImageFile.hpp"
#include "render/media/SequentialClipReader.hpp"

namespace klipo {

SharedClip::SharedClip(const CompositionMedia& owner, std::filesystem::path url, VideoClip window, bool holdLastFrame)
    : owner_(owner), url_(std::move(url)), window_(std::move(window)), holdLastFrame_(holdLastFrame) {}

SharedClip::~SharedClip() = default;

std::shared_ptr<const Raster> SharedClip::frame(double clipSeconds, bool approximate) {
    const std::uint64_t now = owner_.currentFrame();
    lastUsed_ = now;
    // A clip read by one layer asks its decoder every time, as a reader of
    // its own would be asked.
    if (readers_ > 1 && answer_ && answer_->frame == now && answer_->approximate == approximate &&
        answer_->clipSeconds == clipSeconds)
        return answer_->image;
    if (!reader_)
        reader_ = std::make_unique<SequentialClipReader>(url_, window_.trimStartSec, window_.trimEndSec, holdLastFrame_);
    std::shared_ptr<const Raster> image = reader_->frame(clipSeconds, approximate);
    answer_ = Answer{now, clipSeconds, approximate, image};
    return image;
}

void SharedClip::release() {
    reader_.reset();
    answer_.reset();
}

void SharedClip::handDecoderTo(SharedClip& to) {
    if (!reader_ || to.reader_) return;
    to.reader_ = std::move(reader_);
    answer_.reset();
}

std::shared_ptr<CompositionMedia> CompositionMedia::make(PictureReader readPictures, std::stop_token stop) {
    return std::shared_ptr<CompositionMedia>(new CompositionMedia(std::move(readPictures), std::move(stop)));
}

std::vector<std::optional<Image>> CompositionMedia::readPictures(const std::vector<ImageFile::Request>& requests,
                                                                 std::stop_token stop) {
    std::vector<ImageFile::Read> reads = ImageFile::readAll(requests, stop);
    std::vector<std::optional<Image>> images;
    images.reserve(reads.size());
    for (std::size_t i = 0; i < reads.size(); ++i)
        images.push_back(ImageFile::namedImage(requests[i].path, std::move(reads[i])));
    return images;
}

std::shared_future<std::optional<Image>> CompositionMedia::claim(const CompositionFileStamp& read,
                                                                 const Showing& showing, std::vector<Decode>& owed) {
    std::vector<Picture>& drawn = pictures_[read.path];
    // A file changed since was read at an older stamp: those go.
    std::erase_if(drawn, [&](const Picture& p) { return p.read != read; });
    for (const Picture& p : drawn)
        if (p.showing == showing) return p.image;
    Decode& d = owed.emplace_back();
    d.read = read;
    d.showing = showing;
    d.id = ++nextPictureID_;
    drawn.push_back({read, showing, d.decoded.get_future().share(), d.id});
    ++picturesDecoded_;
    return drawn.back().image;
}

// Decoded outside the lock: a slow picture holds up only those who want it.
void CompositionMedia::decode(std::vector<Decode>& owed) {
    if (owed.empty()) return;
    std::vector<ImageFile::Request> requests;
    requests.reserve(owed.size());
    for (const Decode& d : owed) requests.push_back({d.read.path, d.showing.size, d.showing.most});
    std::vector<std::optional<Image>> images;
    try {
        images = readPictures_(requests, stop_);
        images.resize(owed.size());
    } catch (...) {
        std::lock_guard guard(picturesLock_);
        for (Decode& d : owed) {
            d.decoded.set_exception(std::current_exception());
            if (auto found = pictures_.find(d.read.path); found != pictures_.end())
                std::erase_if(found->second, [&](const Picture& p) { return p.id == d.id; });
        }
        throw;
    }
    // A read cut short by a stop is no answer for a later asker.
    if (stop_.stop_requested()) {
        std::lock_guard guard(picturesLock_);
        for (const Decode& d : owed)
            if (auto found = pictures_.find(d.read.path); found != pictures_.end())
                std::erase_if(found->second, [&](const Picture& p) { return p.id == d.id; });
    }
    for (std::size_t i = 0; i < owed.size(); ++i) owed[i].decoded.set_value(std::move(images[i]));
}

std::optional<Image> CompositionMedia::picture(const CompositionFileStamp& read, const Showing& showing) {
    std::vector<Decode> owed;
    std::shared_future<std::optional<Image>> image;
    {
        std::lock_guard guard(picturesLock_);
        image = claim(read, showing, owed);
    }
    decode(owed);
    return image.get();
}

void CompositionMedia::prefetch(const std::vector<std::pair<CompositionFileStamp, Showing>>& wanted) {
    std::vector<Decode> owed;
    {
        std::lock_guard guard(picturesLock_);
        for (const auto& [read, showing] : wanted) claim(read, showing, owed);
    }
    decode(owed);
}

std::size_t CompositionMedia::picturesDecoded() const {
    std::lock_guard guard(picturesLock_);
    return picturesDecoded_;
}

std::size_t CompositionMedia::openDecoders() const {
    return std::size_t(std::count_if(clips_.begin(), clips_.end(), [](const auto& c) { return c.second->isOpen(); }));
}

std::shared_ptr<SharedClip> CompositionMedia::clip(const std::filesystem::path& url, const VideoClip& window,
                                                   bool holdLastFrame, const Place& place, bool scrubbed) {
    // As the reader takes them: a start that is negative or not a number is
    // the file's start, an end that is not a number no end.
    VideoClip read = window;
    if (!(read.trimStartSec >= 0) || !std::isfinite(read.trimStartSec)) read.trimStartSec = 0;
    if (read.trimEndSec && std::isnan(*read.trimEndSec)) read.trimEndSec.reset();
    const ClipKey key{url, read.trimStartSec, read.trimEndSec, holdLastFrame, place, scrubbed};
    std::unique_ptr<SharedClip>& slot = clips_[key];
    if (!slot) slot.reset(new SharedClip(*this, url, read, holdLastFrame));
    ++slot->readers_;
    // Keeps the media, and so the clip, alive as long as a layer holds it.
    return std::shared_ptr<SharedClip>(shared_from_this(), slot.get());
}

void CompositionMedia::boundOpenClips(std::size_t most) {
    std::vector<SharedClip*> open;
    for (auto& [key, clip] : clips_)
        if (clip->isOpen()) open.push_back(clip.get());
    if (open.size() <= most) return;
    std::stable_sort(open.begin(), open.end(),
                     [](const SharedClip* a, const SharedClip* b) { return a->lastUsed_ < b->lastUsed_; });
    for (std::size_t i = 0; i + most < open.size() && open[i]->lastUsed_ < frame_; ++i) open[i]->release();
}

}  // namespace klipo
