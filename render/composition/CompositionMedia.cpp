#include "render/composition/CompositionMedia.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/image/ImageContext.hpp"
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

std::shared_ptr<CompositionMedia> CompositionMedia::make(PictureReader readPictures, std::stop_token stop,
                                                         std::uint64_t budget) {
    return std::shared_ptr<CompositionMedia>(new CompositionMedia(std::move(readPictures), std::move(stop), budget));
}

CompositionMedia::~CompositionMedia() = default;

std::vector<ImageFile::Read> CompositionMedia::readPictures(const std::vector<ImageFile::Request>& requests,
                                                            std::stop_token stop) {
    return ImageFile::readAll(requests, std::move(stop));
}

std::uint64_t CompositionMedia::pictureBudget() {
    static const std::uint64_t budget = [] {
        const long pages = ::sysconf(_SC_PHYS_PAGES), pageBytes = ::sysconf(_SC_PAGESIZE);
        const std::uint64_t memory = pages > 0 && pageBytes > 0 ? std::uint64_t(pages) * std::uint64_t(pageBytes) : 0;
        return std::clamp(memory / 8, kLeastPictureBytes, kMostPictureBytes);
    }();
    return budget;
}

CompositionMedia::Picture* CompositionMedia::find(const CompositionFileStamp& read, const Showing& showing) {
    auto found = pictures_.find(read.path);
    if (found == pictures_.end()) return nullptr;
    for (Picture& p : found->second)
        if (p.read == read && p.showing == showing) return &p;
    return nullptr;
}

std::shared_future<std::optional<Image>> CompositionMedia::claim(const CompositionFileStamp& read,
                                                                 const Showing& showing, std::vector<Decode>& owed) {
    std::vector<Picture>& drawn = pictures_[read.path];
    // A file changed since was read at an older stamp: those go.
    for (const Picture& p : drawn)
        if (p.read != read && p.kept) keptBytes_ -= p.bytes;
    std::erase_if(drawn, [&](const Picture& p) { return p.read != read; });
    for (Picture& p : drawn)
        if (p.showing == showing) {
            p.lastUsed = pictureFrame_;
            return p.image;
        }
    Decode& d = owed.emplace_back();
    d.read = read;
    d.showing = showing;
    d.id = ++nextPictureID_;
    Picture& p = drawn.emplace_back();
    p.read = read;
    p.showing = showing;
    p.image = d.decoded.get_future().share();
    p.id = d.id;
    p.lastUsed = pictureFrame_;
    ++picturesDecoded_;
    return p.image;
}

void CompositionMedia::erase(const std::filesystem::path& path, std::uint64_t id) {
    auto found = pictures_.find(path);
    if (found == pictures_.end()) return;
    std::erase_if(found->second, [&](const Picture& p) {
        if (p.id != id) return false;
        if (p.kept) keptBytes_ -= p.bytes;
        return true;
    });
}

// Read outside the lock: a slow picture holds up only those who want it.
void CompositionMedia::decode(std::vector<Decode>& owed, std::stop_token stop) {
    if (owed.empty()) return;
    std::vector<ImageFile::Request> requests;
    requests.reserve(owed.size());
    for (const Decode& d : owed) requests.push_back({d.read.path, d.showing.size, d.showing.most});
    std::vector<ImageFile::Read> reads;
    try {
        reads = readPictures_(requests, stop);
        reads.resize(owed.size());
    } catch (...) {
        std::lock_guard guard(picturesLock_);
        for (Decode& d : owed) {
            d.decoded.set_exception(std::current_exception());
            erase(d.read.path, d.id);
        }
        throw;
    }
    std::vector<std::optional<Image>> images;
    std::vector<std::uint64_t> bytes;
    for (std::size_t i = 0; i < owed.size(); ++i) {
        bytes.push_back(reads[i].raster ? std::uint64_t(reads[i].raster->pixels.size()) * sizeof(std::uint32_t) : 0);
        images.push_back(ImageFile::namedImage(requests[i].path, std::move(reads[i])));
    }
    {
        std::lock_guard guard(picturesLock_);
        // A read cut short by a stop is no answer for a later asker.
        const bool cut = stop.stop_requested();
        for (std::size_t i = 0; i < owed.size(); ++i) {
            if (cut) {
                erase(owed[i].read.path, owed[i].id);
                continue;
            }
            auto found = pictures_.find(owed[i].read.path);
            if (found == pictures_.end()) continue;
            for (Picture& p : found->second)
                if (p.id == owed[i].id) {
                    p.kept = true;
                    p.bytes = images[i] ? bytes[i] : 0;
                    keptBytes_ += p.bytes;
                }
        }
    }
    for (std::size_t i = 0; i < owed.size(); ++i) owed[i].decoded.set_value(std::move(images[i]));
    std::lock_guard guard(picturesLock_);
    letGoPastBudget();
}

void CompositionMedia::letGoPastBudget() {
    while (keptBytes_ > budget_) {
        const Picture* oldest = nullptr;
        for (const auto& [path, drawn] : pictures_)
            for (const Picture& p : drawn)
                // Of those drawn as long ago, the one read last: read ahead
                // the furthest.
                if (p.kept && p.bytes > 0 && p.lastUsed < pictureFrame_ &&
                    (!oldest || p.lastUsed < oldest->lastUsed ||
                     (p.lastUsed == oldest->lastUsed && p.id > oldest->id)))
                    oldest = &p;
        if (!oldest) return;
        const std::filesystem::path path = oldest->read.path;
        erase(path, oldest->id);
        if (auto found = pictures_.find(path); found != pictures_.end() && found->second.empty()) pictures_.erase(found);
    }
}

std::optional<Image> CompositionMedia::picture(const CompositionFileStamp& read, const Showing& showing) {
    std::vector<Decode> owed;
    std::shared_future<std::optional<Image>> image;
    {
        std::lock_guard guard(picturesLock_);
        image = claim(read, showing, owed);
        // Waiting to be read ahead: read here rather than after the reads
        // before it.
        if (owed.empty()) {
            auto queued = std::find_if(aheadOwed_.begin(), aheadOwed_.end(), [&](const Decode& d) {
                return d.read == read && d.showing == showing;
            });
            if (queued != aheadOwed_.end()) {
                owed.push_back(std::move(*queued));
                aheadOwed_.erase(queued);
            }
        }
    }
    decode(owed, stop_);
    return image.get();
}

void CompositionMedia::prefetch(const std::vector<std::pair<CompositionFileStamp, Showing>>& wanted,
                                bool withinBudget) {
    if (!withinBudget) {
        std::vector<Decode> owed;
        {
            std::lock_guard guard(picturesLock_);
            for (const auto& [read, showing] : wanted) claim(read, showing, owed);
        }
        decode(owed, stop_);
        return;
    }
    // Within the budget: one picture first, then as many as the size of
    // those read so far says still fit, up to a few a core, side by side.
    // Pictures kept before do not count: they are let go first.
    const std::size_t most = std::size_t(2 * std::max(usableProcessors(), 1));
    std::uint64_t bytes = 0;
    std::size_t read = 0;
    for (std::size_t next = 0; next < wanted.size();) {
        if (bytes >= budget_) return;
        const std::uint64_t each = read ? std::max<std::uint64_t>(bytes / read, 1) : budget_;
        const std::size_t batch = std::size_t(std::min<std::uint64_t>((budget_ - bytes) / each + 1, most));
        std::vector<Decode> owed;
        {
            std::lock_guard guard(picturesLock_);
            for (; next < wanted.size() && owed.size() < batch; ++next)
                claim(wanted[next].first, wanted[next].second, owed);
        }
        if (owed.empty()) continue;
        decode(owed, stop_);
        std::lock_guard guard(picturesLock_);
        for (const Decode& d : owed)
            if (auto found = pictures_.find(d.read.path); found != pictures_.end())
                for (const Picture& p : found->second)
                    if (p.id == d.id) bytes += p.bytes;
        read += owed.size();
    }
}

void CompositionMedia::keepPicturesOf(const CompositionMedia& other) {
    if (&other == this) return;
    std::vector<Picture> taken;
    std::uint64_t frame = 0;
    {
        std::lock_guard guard(other.picturesLock_);
        for (const auto& [path, drawn] : other.pictures_)
            for (const Picture& p : drawn)
                if (p.kept) taken.push_back(p);
        frame = other.pictureFrame_;
    }
    std::erase_if(taken, [](const Picture& p) { return !p.read.unchanged(); });
    std::lock_guard guard(picturesLock_);
    for (Picture& p : taken) {
        if (find(p.read, p.showing)) continue;
        p.id = ++nextPictureID_;
        keptBytes_ += p.bytes;
        pictures_[p.read.path].push_back(std::move(p));
    }
    pictureFrame_ = std::max(pictureFrame_, frame);
    frame_ = pictureFrame_;
}

void CompositionMedia::setSchedule(std::vector<Shown> shown) {
    std::lock_guard guard(picturesLock_);
    schedule_ = std::move(shown);
}

void CompositionMedia::readAhead(double t) {
    std::lock_guard guard(picturesLock_);
    const std::size_t queued = aheadOwed_.size();
    for (const Shown& s : schedule_) {
        if (s.to < t || s.from > t + readAheadSec) continue;
        if (Picture* p = find(s.read, s.showing))
            p->lastUsed = pictureFrame_;
        else
            claim(s.read, s.showing, aheadOwed_);
    }
    letGoPastBudget();
    if (aheadOwed_.size() == queued) return;
    if (!aheadReader_.joinable())
        aheadReader_ = std::jthread([this](std::stop_token stop) { readAheadLoop(std::move(stop)); });
    aheadWaiting_.notify_all();
}

void CompositionMedia::readAheadLoop(std::stop_token stop) {
    std::stop_source reading;
    const std::stop_callback byMedia(stop_, [&] { reading.request_stop(); });
    const std::stop_callback byOwner(stop, [&] { reading.request_stop(); });
    for (;;) {
        std::vector<Decode> owed;
        {
            std::unique_lock lock(picturesLock_);
            if (!aheadWaiting_.wait(lock, stop, [&] { return !aheadOwed_.empty(); })) return;
            owed.swap(aheadOwed_);
        }
        try {
            decode(owed, reading.get_token());
        } catch (...) {
            // Those who wait for these pictures get the failure.
        }
    }
}

void CompositionMedia::beginFrame() {
    ++frame_;
    std::lock_guard guard(picturesLock_);
    pictureFrame_ = frame_;
}

std::uint64_t CompositionMedia::keptBytes() const {
    std::lock_guard guard(picturesLock_);
    return keptBytes_;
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
