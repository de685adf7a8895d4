#pragma once

#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>

#include "core/support/Files.hpp"
#include "render/image/ImageFile.hpp"

namespace klipo {

// Reads of one file in one state (its stamp) asked while one is in progress
// share its decode, wherever they come from: a picture decoded twice at once
// takes twice the processor and memory and comes later to both.
//
// A read joins one in progress when that one's pixels make its own: the
// same request, or, for a picture decoded whole and then halved (every
// format but a page and a JPEG, which decodes smaller itself), one halved no
// more than it asks; the joiner halves the rest, as its own read would have.
// A read in progress that a newer one could be made from gives way to it:
// it stops and takes that one's pixels. Whatever the order they came in, a
// file being read for several uses at once is decoded once. How far a
// picture is halved depends on its size, unknown until it is read: a read
// that finds the pixels it joined halved further than it asks (a picture far
// wider than tall, say) reads alone after all.
class PictureReadsInFlight {
public:
    // How the pixels of a read come from its file.
    enum class Pixels {
        asAsked,           // a page drawn at its size, a JPEG decoded smaller
        halvedFromWhole,   // decoded whole, then halved as `Request::most` says
    };
    // Decodes the read; `stop` is requested when it gives way or its own
    // caller's stop is, and a stopped decode gives `stoppedFailure`.
    using Decode = std::function<ImageFile::Read(std::stop_token stop)>;

    // The read of `file` as `request` asks it: another's pixels when one in
    // progress makes them, else `decode`'s.
    ImageFile::Read read(const FileStamp& file, const ImageFile::Request& request, Pixels pixels,
                         std::stop_token stop, const Decode& decode);

    // Reads in progress now.
    std::size_t inProgress() const;

    // The one every read of this process goes through.
    static PictureReadsInFlight& process();

private:
    struct Entry;
    static bool makes(const Entry& from, const ImageFile::Request& request);

    mutable std::mutex mutex_;
    std::condition_variable_any ended_;
    std::list<std::shared_ptr<Entry>> entries_;
};

}  // namespace klipo
