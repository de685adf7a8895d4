#pragma once

#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include "core/support/FileStamp.hpp"
#include "core/support/Files.hpp"
#include "render/image/ImageFile.hpp"

namespace klipo {

// Reads of one file in one state (its stamp) asked while one is in progress
// share its decode, wherever they come from: a picture decoded twice at once
// takes twice the processor and memory and comes later to both.
//
// A read joins one in progress whose pixels are known to make its own,
// whatever the picture's size: the same request, or, for a picture decoded
// whole and then halved (every format but a page and a JPEG, which decode
// as asked), one whose `most` keeps at least as much along both sides, so
// that it is halved no further; the joiner halves the rest, as its own read
// would have. Otherwise it decodes itself. No read of pixels ever stops
// another's decode.
//
// A check asks only whether the picture draws. It joins any read of the
// file in progress whose outcome is the picture's own (a check, or a read of
// pixels decoded whole), and its own decode gives way to a read of pixels
// begun meanwhile, whose outcome it then takes: a picture checked and drawn
// at once is decoded once.
//
// Every read ends. A read of pixels waits only on a read of pixels, which no
// other read stops; so it waits on a decode that ends by itself, and asks
// again only when that decode's own caller stopped it (or it threw): once
// per stop. A check waits on a read of pixels, or on a check, which ends by
// itself or hands it on to the read of pixels it gave way to, never to
// another check; so it too asks again only after such a stop.
class PictureReadsInFlight {
public:
    // How the pixels of a read come from its file.
    enum class Pixels {
        asAsked,           // a page drawn at its size, a JPEG decoded smaller
        halvedFromWhole,   // decoded whole, then halved as `Request::most` says
    };
    // Decodes the read; `stop` is requested when its caller's stop is, or
    // when a check gives way, and a stopped decode gives `stoppedFailure`.
    using Decode = std::function<ImageFile::Read(std::stop_token stop)>;

    // The read of `file` as `request` asks it: another's pixels when one in
    // progress makes them, else `decode`'s.
    ImageFile::Read read(const FileStamp& file, const ImageFile::Request& request, Pixels pixels,
                         std::stop_token stop, const Decode& decode);
    // Why `file` does not draw, empty when it does: the outcome of a read in
    // progress that tells it, else of `decode`, the cheapest read of it.
    std::string check(const FileStamp& file, Pixels pixels, std::stop_token stop, const Decode& decode);

    // Reads in progress now.
    std::size_t inProgress() const;

    // The one every read of this process goes through. Never destroyed: a
    // read may still run on a process-wide executor while the process exits.
    static PictureReadsInFlight& process();

private:
    struct Entry;
    std::shared_ptr<Entry> begin(const FileStamp& file, Pixels pixels, const ImageFile::Request* request);
    std::shared_ptr<Entry> awaitEnd(std::unique_lock<std::mutex>& lock, std::shared_ptr<Entry> entry,
                                    std::stop_token stop, bool wantsPixels);
    ImageFile::Read decodeFor(const std::shared_ptr<Entry>& entry, std::stop_token stop, const Decode& decode);

    mutable std::mutex mutex_;
    std::condition_variable_any ended_;
    std::list<std::shared_ptr<Entry>> entries_;
};

}  // namespace klipo
