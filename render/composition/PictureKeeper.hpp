#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "render/composition/ShownPicture.hpp"
#include "render/image/Image.hpp"

namespace klipo {

// The decoded pictures of every composition a process draws (the preview, an
// export beside it, an edit's next resolution), each kept once however many
// layers and compositions show it, within one budget of bytes.
//
// Each composition joins as a holder. It pins the pictures the frame it
// draws uses, until its next frame ends, and says which pictures it shows
// from now on and how many seconds away (`want`). The budget holds together
// the pictures kept, those being read (each for what its decode will hold at
// most, as the picture's last read did, or reads of pictures on the whole),
// and those let go that something else still holds (a frame waiting to be
// painted, a layer). Past it, pictures no holder pins are let go: first
// those no holder wants, drawn longest ago first, then those wanted the
// furthest away. A frame's read goes ahead whatever it costs, and what no
// frame pins goes before it takes its memory. A read ahead is let in,
// nearest first, only once the pictures that go for it (those not pinned
// nor wanted as soon) have gone and it fits: what a frame draws stays
// whatever it costs, and reading ahead never takes the pictures past the
// budget, however far the frames jump (late frames, a seek, play begun
// again) and however long they wait to be painted.
//
// A picture is kept under the stamp of the file as its read found it, before
// and after: a holder asking for a file as it was is never given another
// version of it. The bytes of a stamp are one version for every holder
// (`sameBytes`), so a read one holder does for another is judged as the
// other would judge it. One lock; reads are done by the holders, outside it.
class PictureKeeper {
public:
    explicit PictureKeeper(std::uint64_t budget);
    ~PictureKeeper();
    PictureKeeper(const PictureKeeper&) = delete;
    PictureKeeper& operator=(const PictureKeeper&) = delete;

    // The keeper every composition of this process draws through, with
    // `processBudget()`.
    static const std::shared_ptr<PictureKeeper>& process();
    // An eighth of the machine's memory, at least kLeastBytes, at most
    // kMostBytes: a slideshow of twelve-megapixel photos keeps a hundred or
    // so at most, far more than the seconds read ahead need.
    static std::uint64_t processBudget();
    static constexpr std::uint64_t kLeastBytes = std::uint64_t(256) << 20;
    static constexpr std::uint64_t kMostBytes = std::uint64_t(1) << 30;

    std::uint64_t budget() const { return budget_; }
    // The bytes of pixels kept now; and with them what the reads under way
    // are expected to hold and the pictures let go but still held: what the
    // budget bounds.
    std::uint64_t keptBytes() const;
    std::uint64_t heldBytes() const;
    // The pictures it knows of: kept, being read, or let go but still
    // pinned or wanted by a holder. What none of these holds is forgotten.
    std::size_t picturesKnown() const;

    // What a read of a picture found.
    struct Outcome {
        enum class Kind {
            read,     // `image`, nothing for a file that does not load
            changed,  // the file is no longer as stamped, or changed while read
            stopped,  // the reader's stop ended it: another asker reads it again
        };
        Kind kind = Kind::read;
        std::optional<Image> image;
        std::uint64_t bytes = 0;  // of the image's pixels
        // What its decode held at most, the pixels among it: what a read of
        // the picture again is let in for.
        std::uint64_t decodeBytes = 0;
        // `ContentDigest` of the bytes the image was read from; none for a
        // file that is missing or could not be read whole.
        std::optional<std::uint64_t> digest = std::nullopt;
    };
    using Future = std::shared_future<Outcome>;

    struct Entry;
    // A read a holder owes: it reads the picture and hands the keeper what
    // it found (`settle`, or `fail` for a reader that threw). Those waiting
    // for the picture wait on it, so one that goes unsettled, whatever way
    // its holder leaves, settles as stopped: they read it again themselves.
    class Owed {
    public:
        Owed(Owed&& other) noexcept;
        Owed& operator=(Owed&& other) noexcept;
        ~Owed();
        const ShownPicture& picture() const { return picture_; }

    private:
        friend class PictureKeeper;
        Owed(PictureKeeper& keeper, ShownPicture picture, std::shared_ptr<Entry> entry);
        void abandon();

        PictureKeeper* keeper_ = nullptr;
        ShownPicture picture_;
        std::shared_ptr<Entry> entry_;  // none once handed over
    };

    using HolderID = std::uint64_t;
    HolderID join();
    // Unpins what the holder pinned and forgets what it wanted.
    void leave(HolderID holder);

    // The picture, and the read the caller owes when none is kept or under
    // way (or the one kept let go). With `pin`, the holder's current frame
    // pins it. Without `mayRead` (a caller that was stopped), no read is
    // begun: the future is then invalid, for others must never wait on a
    // read that is sure to end stopped.
    struct Lookup {
        Future future;
        std::optional<Owed> owed;
    };
    Lookup lookUp(HolderID holder, const ShownPicture& picture, bool pin, bool mayRead = true);
    // Hands over the reads owed, in `owed`'s order.
    void settle(std::vector<Owed>& owed, std::vector<Outcome> outcomes);
    void fail(std::vector<Owed>& owed, const std::exception_ptr& error);

    // A holder's frame begins: the pictures the one before pinned stay
    // pinned until this one ends.
    void beginFrame(HolderID holder);
    void endFrame(HolderID holder);

    // A picture a holder shows `inSec` seconds from now (0: now).
    struct Want {
        ShownPicture picture;
        double inSec = 0;
    };
    // Whether the bytes of the file as `read` stamps it are known.
    bool bytesKnown(const FileStamp& read) const;
    // Whether bytes of `digest` (`ContentDigest`) are those of the file as
    // `read` stamps it: the first a holder keeps (`keep`: it read them from
    // the file as stamped, or draws them) are, for every holder, while one
    // that kept them is there. Any bytes before then, and any without a
    // digest (a file not read whole).
    bool sameBytes(HolderID holder, const FileStamp& read, const std::optional<std::uint64_t>& digest, bool keep);

    // Replaces what the holder wants; `wants` nearest first.
    void want(HolderID holder, std::vector<Want> wants);
    // Up to `most` reads of what the holder wants within `horizonSec`, nearest
    // first, that are neither kept nor under way and fit (see above); the
    // caller owes them. None once one does not fit.
    std::vector<Owed> admit(HolderID holder, std::size_t most, double horizonSec);

private:
    struct Holder;
    std::shared_ptr<Entry> find(const ShownPicture& picture) const;  // mutex_
    std::shared_ptr<Entry> begin(const ShownPicture& picture, std::uint64_t expected);  // mutex_
    void pin(Holder& holder, const std::shared_ptr<Entry>& entry);  // mutex_
    void unpinAll(std::vector<std::shared_ptr<Entry>>& pinned);  // mutex_
    std::uint64_t expectedBytes(const Entry* entry) const;  // mutex_
    // The soonest any holder wants each picture kept or under way.
    std::map<const Entry*, double> soonest() const;  // mutex_
    // Lets go of a picture kept; it counts on while anything else holds it.
    void stopKeeping(Entry& entry);  // mutex_
    // Whether nothing but the keeper holds a picture kept.
    static bool keptAlone(const Entry& entry);  // mutex_
    // The bytes of the pictures kept, being read, or let go and still held.
    std::uint64_t held() const;  // mutex_
    // Whether `bytes` fit in the budget beside `beside`.
    bool fits(std::uint64_t bytes, std::uint64_t beside) const;
    // The pictures kept that no frame pins and no holder wants within
    // `wantedWithin` seconds, in the order they go (see the class).
    std::vector<Entry*> goingFirst(double wantedWithin) const;  // mutex_
    // Lets go of pictures while those held pass the budget, as the class
    // says, and forgets those nothing keeps, pins, reads or wants.
    void keepWithinBudget();  // mutex_
    // Lets go of pictures that may go before one wanted `wantedWithin`
    // seconds away, until `bytes` more fit beside those held: whether they
    // do. When letting go cannot make room, nothing goes.
    bool makeRoom(std::uint64_t bytes, double wantedWithin);  // mutex_
    void forgetUnused();  // mutex_
    void forget(Entry& entry);  // mutex_: takes its bytes out of the counts
    void forgetOtherStamps(const ShownPicture& read);  // mutex_
    // Settles a read owed that its holder dropped unsettled.
    void abandon(Entry& entry) noexcept;
    // Takes a read that ends off the reads under way: its promise, to keep
    // once the lock is let go.
    std::promise<Outcome> endRead(Entry& entry) noexcept;  // mutex_
    // Holds nothing now: the next lookup begins a read.
    void drop(Entry& entry) noexcept;  // mutex_

    const std::uint64_t budget_;
    mutable std::mutex mutex_;
    std::map<std::filesystem::path, std::vector<std::shared_ptr<Entry>>> entries_;
    std::map<HolderID, Holder> holders_;
    // The digest of the bytes of each stamp, and how many holders kept
    // them.
    struct Bytes {
        std::uint64_t digest = 0;
        std::size_t holders = 0;
    };
    std::map<FileStamp, Bytes> bytes_;
    HolderID nextHolder_ = 0;
    std::uint64_t kept_ = 0;      // bytes of the pictures kept
    // Pictures let go that a frame, a layer or a paint may still hold.
    struct Lingering {
        std::weak_ptr<const ImageNode> image;
        std::uint64_t bytes = 0;
    };
    std::vector<Lingering> lingering_;
    // Bytes the reads under way are expected to hold at most: what their
    // pictures' last reads held, or the mean of those of all pictures read.
    std::uint64_t reading_ = 0;
    std::size_t readsUnderWay_ = 0;
    std::uint64_t uses_ = 0;      // counts lookups: when each picture was used last
    std::uint64_t sizesKnown_ = 0, bytesKnown_ = 0;  // pictures read so far, and what their reads held
};

}  // namespace klipo
