#include "render/image/PictureReadsInFlight.hpp"

#include <utility>
#include <vector>

#include "render/image/PictureRows.hpp"

namespace klipo {

namespace {

// Whether a picture kept as `a` asks is halved no more than `b` asks,
// whatever its size: it is halved while it stays larger than the size it is
// shown at, which covers `most` at the picture's proportions; keeping at
// least as much along both sides shows it at least as large.
bool keepsAtLeast(const std::optional<ImageFile::DrawSize>& a, const std::optional<ImageFile::DrawSize>& b) {
    const auto ka = keptWithin(a), kb = keptWithin(b);
    if (!ka) return true;
    if (!kb) return false;
    return ka->width >= kb->width && ka->height >= kb->height;
}

bool sameAsk(const ImageFile::Request& a, const ImageFile::Request& b) { return a.size == b.size && a.most == b.most; }

// `read`, made for `from`, as `request` would have read it: halved the
// levels `request` asks beyond those `from` asked.
ImageFile::Read madeFor(const ImageFile::Read& read, const ImageFile::Request& from, const ImageFile::Request& request) {
    if (!read.raster || sameAsk(from, request)) return read;
    const ImageFile::PixelSize whole = read.whole.value_or(ImageFile::PixelSize{read.raster->width, read.raster->height});
    return keptToShow(*read.raster, whole, shrinkLevels(whole, from.most), request.most);
}

}  // namespace

struct PictureReadsInFlight::Entry {
    FileStamp file;
    Pixels pixels = Pixels::asAsked;
    std::optional<ImageFile::Request> request;  // none for a check
    // A check's: requested when a read of pixels takes over, that one.
    std::stop_source giveWay;
    std::shared_ptr<Entry> takenOverBy;
    // Running; ended with pixels or a failure; cut short by its own caller's
    // stop, when those who joined it ask again; or, a check, handed over to
    // `takenOverBy`, whose outcome is then theirs.
    enum class End { running, read, cut, handedOver } end = End::running;
    std::string failure;                          // when read: empty when it drew
    std::shared_ptr<const ImageFile::Read> read;  // when read and joined for its pixels
    int pixelJoiners = 0;

    // Whether its pixels make a read of `asked`'s (the same file).
    bool makes(const ImageFile::Request& asked) const {
        if (!request) return false;
        return sameAsk(*request, asked) || (pixels == Pixels::halvedFromWhole && keepsAtLeast(request->most, asked.most));
    }
    // Whether its outcome is a check's (the same file): a check's, or a
    // picture's decoded whole whatever it is kept at. A page or a JPEG
    // asked larger may fail where drawn tiny it would not.
    bool tellsCheck() const { return !request || pixels == Pixels::halvedFromWhole; }
};

std::shared_ptr<PictureReadsInFlight::Entry> PictureReadsInFlight::begin(const FileStamp& file, Pixels pixels,
                                                                         const ImageFile::Request* request) {
    auto entry = std::make_shared<Entry>();
    entry->file = file;
    entry->pixels = pixels;
    if (request) entry->request = *request;
    entries_.push_back(entry);
    return entry;
}

std::shared_ptr<PictureReadsInFlight::Entry> PictureReadsInFlight::awaitEnd(std::unique_lock<std::mutex>& lock,
                                                                            std::shared_ptr<Entry> entry,
                                                                            std::stop_token stop, bool wantsPixels) {
    for (;;) {
        if (wantsPixels) ++entry->pixelJoiners;
        const bool ended = ended_.wait(lock, stop, [&] { return entry->end != Entry::End::running; });
        if (wantsPixels) --entry->pixelJoiners;
        if (!ended) return nullptr;
        if (entry->end != Entry::End::handedOver) return entry;
        entry = entry->takenOverBy;
    }
}

ImageFile::Read PictureReadsInFlight::decodeFor(const std::shared_ptr<Entry>& entry, std::stop_token stop,
                                                const Decode& decode) {
    auto end = [&](Entry::End how) {
        entries_.remove(entry);
        entry->end = how;
        ended_.notify_all();
    };
    auto cut = [&] { end(entry->takenOverBy ? Entry::End::handedOver : Entry::End::cut); };
    ImageFile::Read read;
    try {
        std::stop_source own;
        const std::stop_callback byCaller(stop, [&] { own.request_stop(); });
        const std::stop_callback byTaker(entry->giveWay.get_token(), [&] { own.request_stop(); });
        read = decode(own.get_token());
    } catch (...) {
        std::lock_guard lock(mutex_);
        cut();
        throw;
    }
    std::unique_lock lock(mutex_);
    if (!read.raster && read.failure == ImageFile::stoppedFailure) {
        cut();
        return read;
    }
    entry->failure = read.raster ? std::string() : read.failure;
    if (entry->pixelJoiners == 0) {
        end(Entry::End::read);
        return read;
    }
    entry->read = std::make_shared<const ImageFile::Read>(std::move(read));
    end(Entry::End::read);
    const std::shared_ptr<const ImageFile::Read> shared = entry->read;
    lock.unlock();
    return *shared;
}

ImageFile::Read PictureReadsInFlight::read(const FileStamp& file, const ImageFile::Request& request, Pixels pixels,
                                           std::stop_token stop, const Decode& decode) {
    for (;;) {
        std::unique_lock lock(mutex_);
        if (stop.stop_requested()) return ImageFile::stopped();
        std::shared_ptr<Entry> joined;
        for (const auto& e : entries_)
            if (e->file == file && e->pixels == pixels && e->makes(request)) {
                joined = e;
                break;
            }
        if (joined) {
            const std::shared_ptr<Entry> ended = awaitEnd(lock, joined, stop, true);
            if (!ended) return ImageFile::stopped();
            if (ended->end == Entry::End::cut) continue;
            const std::shared_ptr<const ImageFile::Read> read = ended->read;
            const ImageFile::Request from = *ended->request;
            lock.unlock();
            return madeFor(*read, from, request);
        }
        const std::shared_ptr<Entry> entry = begin(file, pixels, &request);
        std::vector<std::shared_ptr<Entry>> checks;
        for (const auto& e : entries_)
            if (!e->request && !e->takenOverBy && e->file == file && e->pixels == pixels && entry->tellsCheck()) {
                e->takenOverBy = entry;
                checks.push_back(e);
            }
        lock.unlock();
        // Outside the lock: a stop ends a reader program on this thread.
        for (const auto& e : checks) e->giveWay.request_stop();
        return decodeFor(entry, stop, decode);
    }
}

std::string PictureReadsInFlight::check(const FileStamp& file, Pixels pixels, std::stop_token stop,
                                        const Decode& decode) {
    const std::string stopped(ImageFile::stoppedFailure);
    for (;;) {
        std::unique_lock lock(mutex_);
        if (stop.stop_requested()) return stopped;
        std::shared_ptr<Entry> joined;
        for (const auto& e : entries_)
            if (e->file == file && e->pixels == pixels && e->tellsCheck()) {
                joined = e;
                break;
            }
        if (!joined) {
            const std::shared_ptr<Entry> entry = begin(file, pixels, nullptr);
            lock.unlock();
            const ImageFile::Read read = decodeFor(entry, stop, decode);
            if (read.raster) return {};
            if (read.failure != ImageFile::stoppedFailure) return read.failure;
            lock.lock();
            if (stop.stop_requested() || !entry->takenOverBy) return stopped;
            joined = entry->takenOverBy;
        }
        const std::shared_ptr<Entry> ended = awaitEnd(lock, joined, stop, false);
        if (!ended) return stopped;
        if (ended->end == Entry::End::cut) continue;
        return ended->failure;
    }
}

std::size_t PictureReadsInFlight::inProgress() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

PictureReadsInFlight& PictureReadsInFlight::process() {
    static PictureReadsInFlight& reads = *new PictureReadsInFlight;
    return reads;
}

}  // namespace klipo
