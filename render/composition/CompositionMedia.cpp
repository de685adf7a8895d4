#include "render/composition/CompositionMedia.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/support/Failure.hpp"
#include "render/composition/ContentDigest.hpp"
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
                                                         std::shared_ptr<PictureKeeper> keeper, Versions versions) {
    return std::shared_ptr<CompositionMedia>(
        new CompositionMedia(std::move(readPictures), std::move(stop), std::move(keeper), versions));
}

CompositionMedia::CompositionMedia(PictureReader readPictures, std::stop_token stop,
                                   std::shared_ptr<PictureKeeper> keeper, Versions versions)
    : readPictures_(std::move(readPictures)),
      stop_(std::move(stop)),
      keeper_(std::move(keeper)),
      holder_(keeper_->join()),
      versions_(versions) {}

CompositionMedia::~CompositionMedia() {
    // Its reads end before it lets go of what it pins.
    aheadReader_.request_stop();
    if (aheadReader_.joinable()) aheadReader_.join();
    keeper_->leave(holder_);
}

std::vector<ImageFile::Read> CompositionMedia::readPictures(const std::vector<ImageFile::Request>& requests,
                                                            std::stop_token stop) {
    return ImageFile::readAll(requests, std::move(stop));
}

namespace {

using Kind = PictureKeeper::Outcome::Kind;

std::vector<PictureKeeper::Owed> one(PictureKeeper::Owed owed) {
    std::vector<PictureKeeper::Owed> all;
    all.push_back(std::move(owed));
    return all;
}

}  // namespace

// The size moves with the bytes; the times and the inode move with whatever
// else is done to a file too, but before the bytes of a stamp are known only
// an unmoved modification time says that the bytes may be those stamped.
bool CompositionMedia::isVersion(const FileStamp& asked, const FileStamp& now) {
    if (now == asked) return true;
    if (!now.modified || now.size != asked.size) return false;
    return now.modified == asked.modified || keeper_->bytesKnown(asked);
}

bool CompositionMedia::isVersion(const FileStamp& asked, const FileStamp& now,
                                 const std::optional<std::uint64_t>& digest) {
    if (now == asked) return true;
    return isVersion(asked, now) && digest && keeper_->sameBytes(holder_, asked, digest, false);
}

// Read outside any lock: a slow picture holds up only those who want it.
void CompositionMedia::decode(std::vector<PictureKeeper::Owed> owed, std::stop_token stop) {
    if (owed.empty()) return;
    picturesDecoded_ += owed.size();
    std::vector<PictureKeeper::Outcome> outcomes(owed.size());
    std::vector<ImageFile::Request> requests;
    std::vector<std::size_t> asked;
    std::vector<FileStamp> before;
    for (std::size_t i = 0; i < owed.size(); ++i) {
        const ShownPicture& p = owed[i].picture();
        FileStamp now = FileStamp::of(p.read.path);
        if (!isVersion(p.read, now)) {
            outcomes[i].kind = Kind::changed;
            continue;
        }
        requests.push_back({p.read.path, p.showing.size, p.showing.most});
        asked.push_back(i);
        before.push_back(std::move(now));
    }
    std::vector<ImageFile::Read> reads;
    if (!requests.empty()) try {
            reads = readPictures_(requests, stop);
            reads.resize(requests.size());
        } catch (...) {
            keeper_->fail(owed, std::current_exception());
            throw;
        }
    // A read cut short by a stop is no answer for a later asker.
    const bool cut = stop.stop_requested();
    for (std::size_t k = 0; k < asked.size(); ++k) {
        const ShownPicture& p = owed[asked[k]].picture();
        PictureKeeper::Outcome& outcome = outcomes[asked[k]];
        if (cut) {
            outcome.kind = Kind::stopped;
            continue;
        }
        // Taken after the read, while its bytes are cached: one stamp before
        // and after says that the pixels and the digest are of one content.
        std::optional<std::uint64_t> digest;
        if (before[k].modified) digest = ContentDigest::ofFile(p.read.path);
        // Bytes read from the file as stamped are that version's, whoever
        // draws them and when.
        if (FileStamp::of(p.read.path) != before[k] || !isVersion(p.read, before[k], digest) ||
            (before[k] == p.read && !keeper_->sameBytes(holder_, p.read, digest, true))) {
            // Its pixels may be of either version, or of both.
            outcome.kind = Kind::changed;
            continue;
        }
        outcome.bytes = reads[k].raster ? std::uint64_t(reads[k].raster->pixels.size()) * sizeof(std::uint32_t) : 0;
        outcome.decodeBytes = reads[k].decodeBytes;
        outcome.image = ImageFile::namedImage(p.read.path, std::move(reads[k]));
        outcome.digest = digest;
    }
    keeper_->settle(owed, std::move(outcomes));
}

FileStamp CompositionMedia::stamp(const std::filesystem::path& path) {
    {
        std::lock_guard lock(stampLock_);
        if (auto known = stamps_.find(path); known != stamps_.end()) return known->second;
    }
    // Taken outside the lock, so that a slow file holds up no other; of two
    // taken at once, the first stored is the one.
    FileStamp now = FileStamp::of(path);
    std::lock_guard lock(stampLock_);
    return stamps_.try_emplace(path, std::move(now)).first->second;
}

ShownPicture CompositionMedia::version(const ShownPicture& asked, bool look) {
    std::lock_guard lock(versionLock_);
    Version* found = versionFor(asked);
    const std::uint64_t looks = looks_.load(std::memory_order_relaxed);
    if (look && versions_ == Versions::current && looks > (found ? found->looked : 0)) {
        if (!found) found = &versionsFound_[asked.read.path].emplace_back(Version{asked, asked.read});
        found->now = FileStamp::of(asked.read.path);
        found->looked = looks;
    }
    return found ? ShownPicture{found->now, asked.showing} : asked;
}

CompositionMedia::Version* CompositionMedia::versionFor(const ShownPicture& asked) {
    if (auto same = versionsFound_.find(asked.read.path); same != versionsFound_.end())
        for (Version& v : same->second)
            if (v.asked == asked) return &v;
    return nullptr;
}

void CompositionMedia::setVersion(const ShownPicture& asked, const FileStamp& now) {
    if (Version* found = versionFor(asked))
        found->now = now;
    else
        versionsFound_[asked.read.path].push_back({asked, now, looks_.load(std::memory_order_relaxed)});
}

std::optional<Image> CompositionMedia::picture(const FileStamp& read, const Showing& showing) {
    const ShownPicture asked{read, showing};
    ShownPicture reading = version(asked, true);
    // A read another composition's stop ended is read again, by this one if
    // need be, as often as it takes: a stopped composition begins no read, so
    // only the reads under way as others were stopped end so. A file that
    // keeps changing as it is read again is read a few times at most.
    for (int changes = 0; changes < 4;) {
        PictureKeeper::Lookup lookup = keeper_->lookUp(holder_, reading, true, !stop_.stop_requested());
        if (!lookup.future.valid()) return std::nullopt;
        if (lookup.owed) decode(one(std::move(*lookup.owed)), stop_);
        PictureKeeper::Outcome outcome = lookup.future.get();
        // Read, here or by another composition, from other bytes than those
        // known since to be the stamp's.
        if (outcome.kind == Kind::read && !keeper_->sameBytes(holder_, reading.read, outcome.digest, true))
            outcome.kind = Kind::changed;
        switch (outcome.kind) {
            case Kind::read: return std::move(outcome.image);
            case Kind::stopped:
                if (stop_.stop_requested()) return std::nullopt;
                break;
            case Kind::changed:
                ++changes;
                if (versions_ == Versions::asStamped)
                    throw Failure(fmt::format("\"{}\" changed while it was being exported.",
                                              read.path.filename().string()));
                reading.read = FileStamp::of(read.path);
                {
                    std::lock_guard lock(versionLock_);
                    setVersion(asked, reading.read);
                }
                break;
        }
    }
    return std::nullopt;
}

void CompositionMedia::prefetch(const std::vector<ShownPicture>& wanted) {
    std::vector<PictureKeeper::Owed> owed;
    for (const ShownPicture& w : wanted)
        if (PictureKeeper::Lookup lookup = keeper_->lookUp(holder_, w, false, !stop_.stop_requested()); lookup.owed)
            owed.push_back(std::move(*lookup.owed));
    decode(std::move(owed), stop_);
}

std::vector<PictureKeeper::Want> CompositionMedia::wantsFrom(double t, const std::vector<Shown>& shown) {
    std::vector<PictureKeeper::Want> wants;
    for (const Shown& s : shown)
        if (s.to >= t) wants.push_back({version(ShownPicture{s.read, s.showing}), std::max(s.from - t, 0.0)});
    std::stable_sort(wants.begin(), wants.end(), [](const auto& a, const auto& b) { return a.inSec < b.inSec; });
    return wants;
}

void CompositionMedia::prefetchWithinBudget(std::vector<Shown> shown) {
    std::vector<PictureKeeper::Want> wants = wantsFrom(0, shown);
    if (wants.empty()) return;
    const ShownPicture first = wants.front().picture;
    keeper_->want(holder_, std::move(wants));
    if (PictureKeeper::Lookup lookup = keeper_->lookUp(holder_, first, false, !stop_.stop_requested());
        lookup.owed)
        decode(one(std::move(*lookup.owed)), stop_);
    const std::size_t most = std::size_t(std::max(usableProcessors(), 1));
    while (!stop_.stop_requested()) {
        std::vector<PictureKeeper::Owed> owed =
            keeper_->admit(holder_, most, std::numeric_limits<double>::infinity());
        if (owed.empty()) return;
        decode(std::move(owed), stop_);
    }
}

void CompositionMedia::setSchedule(std::vector<Shown> shown) {
    std::lock_guard lock(aheadLock_);
    schedule_ = std::move(shown);
}

void CompositionMedia::readAhead(double t) {
    std::lock_guard lock(aheadLock_);
    if (schedule_.empty()) return;
    keeper_->want(holder_, wantsFrom(t, schedule_));
    ++aheadAsked_;
    if (!aheadReader_.joinable())
        aheadReader_ = std::jthread([this](std::stop_token stop) { readAheadLoop(std::move(stop)); });
    aheadChanged_.notify_all();
}

void CompositionMedia::settleReadAhead() {
    std::unique_lock lock(aheadLock_);
    aheadChanged_.wait(lock, [&] { return aheadEnded_ || (!aheadBusy_ && aheadLooked_ == aheadAsked_); });
}

void CompositionMedia::readAheadLoop(std::stop_token stop) {
    std::stop_source reading;
    const std::stop_callback byMedia(stop_, [&] { reading.request_stop(); });
    const std::stop_callback byOwner(stop, [&] { reading.request_stop(); });
    const std::size_t most = std::size_t(std::max(usableProcessors(), 1));
    for (;;) {
        {
            std::unique_lock lock(aheadLock_);
            aheadBusy_ = false;
            aheadChanged_.notify_all();
            if (!aheadChanged_.wait(lock, stop, [&] { return aheadLooked_ != aheadAsked_; })) break;
            aheadLooked_ = aheadAsked_;
            aheadBusy_ = true;
        }
        while (!reading.stop_requested()) {
            std::vector<PictureKeeper::Owed> owed = keeper_->admit(holder_, most, readAheadSec);
            if (owed.empty()) break;
            try {
                decode(std::move(owed), reading.get_token());
            } catch (...) {
                // Those who wait for these pictures get the failure.
            }
        }
    }
    std::lock_guard lock(aheadLock_);
    aheadEnded_ = true;
    aheadChanged_.notify_all();
}

void CompositionMedia::beginFrame() {
    ++frame_;
    keeper_->beginFrame(holder_);
}

void CompositionMedia::endFrame() {
    keeper_->endFrame(holder_);
    // What the frame let go of may leave room for more ahead.
    std::lock_guard lock(aheadLock_);
    if (!aheadReader_.joinable()) return;
    ++aheadAsked_;
    aheadChanged_.notify_all();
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
