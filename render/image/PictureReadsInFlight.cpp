#include "render/image/PictureReadsInFlight.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "render/image/PictureRows.hpp"

namespace klipo {

namespace {

ImageFile::Read stopped() { return {std::nullopt, std::string(ImageFile::stoppedFailure)}; }

// The largest a request keeps a picture, or none for the whole picture (no
// `most`, or one that asks nothing).
std::optional<ImageFile::DrawSize> reach(const std::optional<ImageFile::DrawSize>& most) {
    if (!most) return std::nullopt;
    const double w = most->width, h = most->height;
    if (!(w >= 0) || !(h >= 0) || !std::isfinite(w) || !std::isfinite(h) || (w == 0 && h == 0)) return std::nullopt;
    return most;
}

// Whether a picture kept as `a` asks is likely halved no more than `b`
// asks: a square one would be. Its size, known once it is read, tells.
bool likelyKeepsAtLeast(const std::optional<ImageFile::DrawSize>& a, const std::optional<ImageFile::DrawSize>& b) {
    const auto ra = reach(a), rb = reach(b);
    if (!ra) return true;
    if (!rb) return false;
    return std::max(ra->width, ra->height) >= std::max(rb->width, rb->height);
}

}  // namespace

struct PictureReadsInFlight::Entry {
    FileStamp file;
    ImageFile::Request request;
    Pixels pixels = Pixels::asAsked;
    std::stop_source giveWay;
    // Running, ended with pixels or a failure, or cut short (given way, or
    // stopped by its own caller): those who joined it then read again.
    enum class End { running, read, cut } end = End::running;
    std::shared_ptr<const ImageFile::Read> read;  // when read and joined
    int joiners = 0;
};

bool PictureReadsInFlight::makes(const Entry& from, const ImageFile::Request& request) {
    if (from.request.size == request.size && from.request.most == request.most) return true;
    return from.pixels == Pixels::halvedFromWhole && likelyKeepsAtLeast(from.request.most, request.most);
}

namespace {

// `read`, made for `from`, as `request` would have read it; none when it
// was halved further than `request` asks.
std::optional<ImageFile::Read> madeFor(const ImageFile::Read& read, const ImageFile::Request& from,
                                       const ImageFile::Request& request) {
    if (!read.raster || (from.size == request.size && from.most == request.most)) return read;
    const ImageFile::PixelSize whole = read.whole.value_or(ImageFile::PixelSize{read.raster->width, read.raster->height});
    const int halved = shrinkLevels(whole, from.most);
    if (halved > shrinkLevels(whole, request.most)) return std::nullopt;
    return keptToShow(*read.raster, whole, halved, request.most);
}

}  // namespace

ImageFile::Read PictureReadsInFlight::read(const FileStamp& file, const ImageFile::Request& request, Pixels pixels,
                                           std::stop_token stop, const Decode& decode) {
    // Set once a read joined was halved further than this one asks.
    bool alone = false;
    for (;;) {
        std::shared_ptr<Entry> entry;
        std::vector<std::shared_ptr<Entry>> smaller;
        {
            std::unique_lock lock(mutex_);
            if (stop.stop_requested()) return stopped();
            for (const auto& e : entries_)
                if (!alone && e->file == file && makes(*e, request)) {
                    entry = e;
                    break;
                }
            if (entry) {
                ++entry->joiners;
                const bool ended = ended_.wait(lock, stop, [&] { return entry->end != Entry::End::running; });
                --entry->joiners;
                if (!ended) return stopped();
                if (entry->end == Entry::End::cut) continue;
                const std::shared_ptr<const ImageFile::Read> read = entry->read;
                lock.unlock();
                if (std::optional<ImageFile::Read> made = madeFor(*read, entry->request, request)) return std::move(*made);
                alone = true;
                continue;
            }
            entry = std::make_shared<Entry>();
            entry->file = file;
            entry->request = request;
            entry->pixels = pixels;
            for (const auto& e : entries_)
                if (e->file == file && makes(*entry, e->request)) smaller.push_back(e);
            entries_.push_back(entry);
        }
        // Outside the lock: a stop ends a reader program on this thread.
        for (const auto& e : smaller) e->giveWay.request_stop();

        auto end = [&](Entry::End how) {
            entries_.remove(entry);
            entry->end = how;
            ended_.notify_all();
        };
        ImageFile::Read read;
        try {
            std::stop_source own;
            const std::stop_callback byCaller(stop, [&] { own.request_stop(); });
            const std::stop_callback byTaker(entry->giveWay.get_token(), [&] { own.request_stop(); });
            read = decode(own.get_token());
        } catch (...) {
            std::lock_guard lock(mutex_);
            end(Entry::End::cut);
            throw;
        }
        std::unique_lock lock(mutex_);
        if (!read.raster && read.failure == ImageFile::stoppedFailure) {
            end(Entry::End::cut);
            if (stop.stop_requested()) return read;
            continue;  // given way: the read that took over makes these pixels
        }
        if (entry->joiners == 0) {
            end(Entry::End::read);
            return read;
        }
        entry->read = std::make_shared<const ImageFile::Read>(std::move(read));
        end(Entry::End::read);
        const std::shared_ptr<const ImageFile::Read> shared = entry->read;
        lock.unlock();
        return *shared;
    }
}

std::size_t PictureReadsInFlight::inProgress() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

PictureReadsInFlight& PictureReadsInFlight::process() {
    static PictureReadsInFlight reads;
    return reads;
}

}  // namespace klipo
