/*
 * Keeps decoded pictures within a byte budget and shares each read among those who ask for it.
 * lookUp or admit starts a read and hands out an Owed, which settle or fail answers, or which
 * answers "stopped" when destroyed; others wait on the entry's shared future. Holders join, pin
 * the pictures their frames draw between beginFrame and endFrame, and list what they want next,
 * which decides what is let go first. One mutex guards all this state: public calls lock it, and
 * helpers such as find, begin and drop expect it held.
 */
#include "render/composition/PictureKeeper.hpp"

#include <unistd.h>

#include <algorithm>
#include <limits>
#include <set>
#include <tuple>

namespace klipo {

// An entry starts as reading and becomes kept, changed or gone. From gone it can be read again
// through begin, which reuses the entry and so its known size and pins.
struct PictureKeeper::Entry {
    ShownPicture picture;
    enum class State {
        reading,  // `promise` owed by a holder
        kept,     // `future` holds it
        changed,  // `future` says its file is no longer as stamped
        gone,     // let go; what it kept stays known
    };
    State state = State::reading;
    std::optional<std::promise<Outcome>> promise;
    Future future;
    std::uint64_t bytes = 0;  // kept: its pixels; reading: what it is expected to hold
    // Kept: its image, which frames, layers and paints share.
    std::weak_ptr<const ImageNode> image;
    std::optional<std::uint64_t> known;  // what its last read held at most
    int pins = 0;  // frames of holders that draw it
    std::uint64_t lastUsed = 0;
};

// An entry can be in both lists at once and then carries two pins from this holder, so clearing
// one list doesn't expose a picture the other still needs.
struct PictureKeeper::Holder {
    // The pictures its current frame draws, and those the one before drew
    // while the current one is under way.
    std::vector<std::shared_ptr<Entry>> drawing, drawn;
    std::vector<Want> wants;  // nearest first
    std::set<FileStamp> bytesKept;  // the stamps whose bytes it kept (`sameBytes`)
};

PictureKeeper::PictureKeeper(std::uint64_t budget) : budget_(budget) {}

PictureKeeper::~PictureKeeper() = default;

const std::shared_ptr<PictureKeeper>& PictureKeeper::process() {
    static const auto keeper = std::make_shared<PictureKeeper>(processBudget());
    return keeper;
}

std::uint64_t PictureKeeper::processBudget() {
    static const std::uint64_t budget = [] {
        const long pages = ::sysconf(_SC_PHYS_PAGES), pageBytes = ::sysconf(_SC_PAGESIZE);
        // If the system reports no page count or size, memory is 0 and the clamp yields
        // kLeastBytes. Otherwise the budget is an eighth of physical memory, so 16 GB gives 2 GB
        // before the clamp.
        const std::uint64_t memory = pages > 0 && pageBytes > 0 ? std::uint64_t(pages) * std::uint64_t(pageBytes) : 0;
        return std::clamp(memory / 8, kLeastBytes, kMostBytes);
    }();
    return budget;
}

std::uint64_t PictureKeeper::keptBytes() const {
    std::lock_guard lock(mutex_);
    return kept_;
}

std::uint64_t PictureKeeper::heldBytes() const {
    std::lock_guard lock(mutex_);
    return held();
}

// Counts kept pixels, the expected size of reads under way, and images already let go that someone
// still holds, since their memory isn't free yet.
std::uint64_t PictureKeeper::held() const {
    std::uint64_t bytes = kept_ + reading_;
    for (const Lingering& l : lingering_)
        if (!l.image.expired()) bytes += l.bytes;
    return bytes;
}

std::size_t PictureKeeper::picturesKnown() const {
    std::lock_guard lock(mutex_);
    std::size_t known = 0;
    for (const auto& [path, same] : entries_) known += same.size();
    return known;
}

PictureKeeper::Owed::Owed(PictureKeeper& keeper, ShownPicture picture, std::shared_ptr<Entry> entry)
    : keeper_(&keeper), picture_(std::move(picture)), entry_(std::move(entry)) {}

// Moving empties the other's entry_, so its destructor owes nothing. This matters in lookUp and
// admit, where such temporaries die while the mutex is held and abandon would lock it again.
PictureKeeper::Owed::Owed(Owed&& other) noexcept
    : keeper_(other.keeper_), picture_(std::move(other.picture_)), entry_(std::move(other.entry_)) {}

PictureKeeper::Owed& PictureKeeper::Owed::operator=(Owed&& other) noexcept {
    if (this != &other) {
        abandon();
        keeper_ = other.keeper_;
        picture_ = std::move(other.picture_);
        entry_ = std::move(other.entry_);
    }
    return *this;
}

PictureKeeper::Owed::~Owed() { abandon(); }

void PictureKeeper::Owed::abandon() {
    // entry_ is emptied before the call, so a read is abandoned at most once; settle and fail
    // empty it likewise.
    if (std::shared_ptr<Entry> entry = std::move(entry_)) keeper_->abandon(*entry);
}

PictureKeeper::HolderID PictureKeeper::join() {
    std::lock_guard lock(mutex_);
    const HolderID id = ++nextHolder_;
    holders_[id];
    return id;
}

void PictureKeeper::leave(HolderID id) {
    std::lock_guard lock(mutex_);
    auto holder = holders_.find(id);
    if (holder == holders_.end()) return;
    unpinAll(holder->second.drawing);
    unpinAll(holder->second.drawn);
    // A digest is forgotten when the last holder that kept it leaves.
    for (const FileStamp& read : holder->second.bytesKept)
        if (auto known = bytes_.find(read); known != bytes_.end() && --known->second.holders == 0) bytes_.erase(known);
    holders_.erase(holder);
    keepWithinBudget();
}

std::shared_ptr<PictureKeeper::Entry> PictureKeeper::find(const ShownPicture& picture) const {
    auto path = entries_.find(picture.read.path);
    if (path == entries_.end()) return nullptr;
    for (const std::shared_ptr<Entry>& e : path->second)
        if (e->picture == picture) return e;
    return nullptr;
}

// A picture read before is expected to take what it took then, another the average of the known
// sizes: three known at 30 MB in total give 10 MB. With none known the guess is 0, which is why
// admit then lets in a single read.
std::uint64_t PictureKeeper::expectedBytes(const Entry* entry) const {
    if (entry && entry->known) return *entry->known;
    return sizesKnown_ ? bytesKnown_ / sizesKnown_ : 0;
}

std::shared_ptr<PictureKeeper::Entry> PictureKeeper::begin(const ShownPicture& picture, std::uint64_t expected) {
    std::shared_ptr<Entry> e = find(picture);
    if (!e) {
        e = std::make_shared<Entry>();
        e->picture = picture;
        entries_[picture.read.path].push_back(e);
    }
    e->state = Entry::State::reading;
    e->promise.emplace();
    e->future = e->promise->get_future().share();
    // The same amount goes into the entry and into reading_, so endRead can take back exactly what
    // was added.
    e->bytes = expected;
    reading_ += expected;
    ++readsUnderWay_;
    return e;
}

void PictureKeeper::pin(Holder& holder, const std::shared_ptr<Entry>& entry) {
    // A picture looked up twice in one frame is pinned once, matching the single decrement in
    // unpinAll.
    if (std::find(holder.drawing.begin(), holder.drawing.end(), entry) != holder.drawing.end()) return;
    holder.drawing.push_back(entry);
    ++entry->pins;
}

void PictureKeeper::unpinAll(std::vector<std::shared_ptr<Entry>>& pinned) {
    for (const std::shared_ptr<Entry>& e : pinned) --e->pins;
    pinned.clear();
}

// When the picture has to be read, the caller gets both the future and an Owed, and has to answer
// the Owed before waiting on that future. If mayRead is false and nothing is there, the lookup
// comes back empty.
PictureKeeper::Lookup PictureKeeper::lookUp(HolderID holder, const ShownPicture& picture, bool pinned, bool mayRead) {
    std::lock_guard lock(mutex_);
    std::shared_ptr<Entry> e = find(picture);
    Lookup lookup;
    if (!e || e->state == Entry::State::gone) {
        if (!mayRead) return lookup;
        e = begin(picture, expectedBytes(e.get()));
        lookup.owed = Owed(*this, picture, e);
    }
    e->lastUsed = ++uses_;
    if (pinned)
        if (auto h = holders_.find(holder); h != holders_.end()) pin(h->second, e);
    lookup.future = e->future;
    // The read goes ahead whatever it costs; what no frame pins makes room
    // for it before it takes its memory.
    if (lookup.owed) keepWithinBudget();
    return lookup;
}

// Outcomes match owed reads by index, so there must be at least as many of them. The accounts are
// brought up to date before anyone waiting hears of the result.
void PictureKeeper::settle(std::vector<Owed>& owed, std::vector<Outcome> outcomes) {
    std::vector<std::promise<Outcome>> promises;
    promises.reserve(owed.size());
    {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < owed.size(); ++i) {
            const std::shared_ptr<Entry> handed = std::move(owed[i].entry_);
            Entry& e = *handed;
            // endRead comes before e.bytes is overwritten, because it subtracts the expected size
            // still stored there.
            promises.push_back(endRead(e));
            switch (outcomes[i].kind) {
                case Outcome::Kind::read: {
                    const Image* image = outcomes[i].image ? &*outcomes[i].image : nullptr;
                    // A read without an image is kept as an answer of 0 bytes, which goingFirst
                    // passes over since dropping it would free nothing.
                    e.bytes = image ? outcomes[i].bytes : 0;
                    // A repeated read replaces its old share of the average: going from 8 MB to 12
                    // MB adds 4 MB to bytesKnown_ and leaves sizesKnown_ alone.
                    if (e.known) bytesKnown_ -= *e.known;
                    else ++sizesKnown_;
                    e.known = std::max(e.bytes, outcomes[i].decodeBytes);
                    bytesKnown_ += *e.known;
                    e.state = Entry::State::kept;
                    e.image = image ? image->nodePointer() : nullptr;
                    kept_ += e.bytes;
                    forgetOtherStamps(e.picture);
                    break;
                }
                case Outcome::Kind::changed:
                    e.bytes = 0;
                    e.state = Entry::State::changed;
                    break;
                case Outcome::Kind::stopped:
                    drop(e);
                    break;
            }
        }
        keepWithinBudget();
    }
    // Promises are fulfilled after the lock is released, so threads they wake can call the keeper
    // straight away.
    for (std::size_t i = 0; i < promises.size(); ++i) promises[i].set_value(std::move(outcomes[i]));
}

// Waiters get the exception from their future, and the entries become gone, so a later lookUp may
// try the read again.
void PictureKeeper::fail(std::vector<Owed>& owed, const std::exception_ptr& error) {
    std::vector<std::promise<Outcome>> promises;
    promises.reserve(owed.size());
    {
        std::lock_guard lock(mutex_);
        for (Owed& o : owed) {
            const std::shared_ptr<Entry> handed = std::move(o.entry_);
            Entry& e = *handed;
            promises.push_back(endRead(e));
            drop(e);
        }
        forgetUnused();
    }
    for (std::promise<Outcome>& p : promises) p.set_exception(error);
}

void PictureKeeper::abandon(Entry& e) noexcept {
    std::promise<Outcome> promise;
    {
        std::lock_guard lock(mutex_);
        promise = endRead(e);
        drop(e);
    }
    // Waiters are told the read stopped; destroying the promise unanswered would throw a broken
    // promise at them instead.
    Outcome stopped;
    stopped.kind = Outcome::Kind::stopped;
    promise.set_value(std::move(stopped));
}

std::promise<PictureKeeper::Outcome> PictureKeeper::endRead(Entry& e) noexcept {
    reading_ -= e.bytes;
    --readsUnderWay_;
    std::promise<Outcome> promise = std::move(*e.promise);
    e.promise.reset();
    return promise;
}

// Pins and the known size stay. Dropping the future lets go of the keeper's own hold on the image,
// so the pixels are freed unless someone else has them.
void PictureKeeper::drop(Entry& e) noexcept {
    e.bytes = 0;
    e.state = Entry::State::gone;
    e.future = {};
}

// A file read as it is now was read before as it was: those go, but for any
// a frame draws or a holder reads.
void PictureKeeper::forgetOtherStamps(const ShownPicture& read) {
    std::vector<std::shared_ptr<Entry>>& same = entries_[read.read.path];
    std::erase_if(same, [&](const std::shared_ptr<Entry>& e) {
        if (e->picture.read == read.read || e->pins > 0 || e->state == Entry::State::reading) return false;
        forget(*e);
        return true;
    });
}

// Takes the entry out of the kept bytes and the size average; the caller then erases it from
// entries_.
void PictureKeeper::forget(Entry& e) {
    if (e.state == Entry::State::kept) stopKeeping(e);
    if (e.known) {
        --sizesKnown_;
        bytesKnown_ -= *e.known;
    }
}

// One a holder wants stays, for what its last read kept: the room its next
// read is let in for.
void PictureKeeper::forgetUnused() {
    auto unused = [](const std::shared_ptr<Entry>& e) {
        return (e->state == Entry::State::gone || e->state == Entry::State::changed) && e->pins == 0;
    };
    // A plain scan comes first, so the map of wants isn't built when there is nothing to remove.
    bool any = false;
    for (const auto& [path, same] : entries_) any = any || std::any_of(same.begin(), same.end(), unused);
    if (!any) return;
    const std::map<const Entry*, double> wanted = soonest();
    for (auto path = entries_.begin(); path != entries_.end();) {
        std::erase_if(path->second, [&](const std::shared_ptr<Entry>& e) {
            if (!unused(e) || wanted.count(e.get())) return false;
            forget(*e);
            return true;
        });
        path = path->second.empty() ? entries_.erase(path) : std::next(path);
    }
}

// A picture wanted in 2 seconds by one holder and in 0.5 by another counts as 0.5. Wants without
// an entry are left out.
std::map<const PictureKeeper::Entry*, double> PictureKeeper::soonest() const {
    std::map<const Entry*, double> soon;
    for (const auto& [id, holder] : holders_)
        for (const Want& w : holder.wants)
            if (std::shared_ptr<Entry> e = find(w.picture)) {
                auto [at, made] = soon.emplace(e.get(), w.inSec);
                if (!made) at->second = std::min(at->second, w.inSec);
            }
    return soon;
}

void PictureKeeper::stopKeeping(Entry& e) {
    // The weak pointer and size are saved before drop clears the size. If the image outlives drop,
    // it joins lingering_ and still counts in held() until its last user lets go.
    Lingering lingering{std::move(e.image), e.bytes};
    kept_ -= e.bytes;
    drop(e);
    std::erase_if(lingering_, [](const Lingering& l) { return l.image.expired(); });
    if (!lingering.image.expired()) lingering_.push_back(std::move(lingering));
}

// The future's own outcome accounts for one reference, so a count above 1 means a frame, layer or
// paint also holds the image and letting go would free nothing yet.
bool PictureKeeper::keptAlone(const Entry& e) { return e.image.use_count() <= 1; }

bool PictureKeeper::fits(std::uint64_t bytes, std::uint64_t beside) const {
    // Testing beside first keeps the unsigned subtraction from wrapping. With a budget of 100 and
    // 70 beside, 30 fits and 31 doesn't; with 110 beside, not even 0 fits.
    return beside <= budget_ && bytes <= budget_ - beside;
}

// Candidates are kept, unpinned, not empty and wanted later than wantedWithin; those nobody wants
// count as infinitely far off.
std::vector<PictureKeeper::Entry*> PictureKeeper::goingFirst(double wantedWithin) const {
    const std::map<const Entry*, double> soon = soonest();
    constexpr double never = std::numeric_limits<double>::infinity();
    struct Candidate {
        Entry* entry;
        double inSec;
    };
    std::vector<Candidate> candidates;
    for (const auto& [path, same] : entries_)
        for (const std::shared_ptr<Entry>& e : same)
            if (e->state == Entry::State::kept && e->pins == 0 && e->bytes > 0) {
                auto wanted = soon.find(e.get());
                const double inSec = wanted == soon.end() ? never : wanted->second;
                if (inSec > wantedWithin) candidates.push_back({e.get(), inSec});
            }
    // Wanted by none first, drawn longest ago first; then the furthest away.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        // Negating the time puts the furthest first: unwanted entries last used at 3 and 7 go in
        // that order, then one wanted in 5 seconds, then one in 2.
        return std::tuple(-a.inSec, a.entry->lastUsed) < std::tuple(-b.inSec, b.entry->lastUsed);
    });
    std::vector<Entry*> going;
    for (const Candidate& c : candidates) going.push_back(c.entry);
    return going;
}

// Can end above the budget, because pinned pictures, reads under way and images held elsewhere
// aren't let go here.
void PictureKeeper::keepWithinBudget() {
    if (!fits(0, held()))
        for (Entry* e : goingFirst(-1)) {  // however soon wanted
            stopKeeping(*e);
            if (fits(0, held())) break;
        }
    forgetUnused();
}

bool PictureKeeper::makeRoom(std::uint64_t bytes, double wantedWithin) {
    const std::uint64_t now = held();
    if (fits(bytes, now)) return true;
    const std::vector<Entry*> going = goingFirst(wantedWithin);
    std::uint64_t freed = 0;
    for (const Entry* e : going)
        if (keptAlone(*e)) freed += e->bytes;
    // Nothing is dropped unless the drop would be enough. With a budget of 100, 90 held and 30
    // asked for, 20 must come free; if candidates held by the keeper alone add up to 15, all stay
    // and the answer is no.
    if (!fits(bytes, now - freed)) return false;
    for (Entry* e : going) {
        stopKeeping(*e);
        if (fits(bytes, held())) return true;
    }
    // Something else took hold of one meanwhile: it goes once they let go.
    return false;
}

void PictureKeeper::beginFrame(HolderID id) {
    std::lock_guard lock(mutex_);
    auto holder = holders_.find(id);
    if (holder == holders_.end()) return;
    unpinAll(holder->second.drawn);
    // The last frame's pins move to drawn and last until endFrame, so a picture both frames use is
    // never unpinned between them.
    holder->second.drawn = std::move(holder->second.drawing);
    holder->second.drawing.clear();
    keepWithinBudget();
}

void PictureKeeper::endFrame(HolderID id) {
    std::lock_guard lock(mutex_);
    auto holder = holders_.find(id);
    if (holder == holders_.end()) return;
    unpinAll(holder->second.drawn);
    keepWithinBudget();
}

bool PictureKeeper::bytesKnown(const FileStamp& read) const {
    std::lock_guard lock(mutex_);
    return bytes_.count(read) > 0;
}

bool PictureKeeper::sameBytes(HolderID id, const FileStamp& read, const std::optional<std::uint64_t>& digest,
                              bool keep) {
    // Without a digest there is nothing to compare, so the answer is true. A stamp not yet known
    // is true as well, and its digest is recorded when keep is set and the holder has joined.
    if (!digest) return true;
    std::lock_guard lock(mutex_);
    auto known = bytes_.find(read);
    if (known != bytes_.end() && known->second.digest != *digest) return false;
    auto holder = holders_.find(id);
    if (!keep || holder == holders_.end()) return true;
    if (known == bytes_.end()) known = bytes_.emplace(read, Bytes{*digest, 0}).first;
    // The set lets each holder count once per stamp, so leave can subtract one for each stamp it
    // finds there.
    if (holder->second.bytesKept.insert(read).second) ++known->second.holders;
    return true;
}

void PictureKeeper::want(HolderID id, std::vector<Want> wants) {
    std::lock_guard lock(mutex_);
    if (auto holder = holders_.find(id); holder != holders_.end()) holder->second.wants = std::move(wants);
    // The new list replaces the old, so entries that stayed for the sake of a dropped want can now
    // go.
    forgetUnused();
}

std::vector<PictureKeeper::Owed> PictureKeeper::admit(HolderID id, std::size_t most, double horizonSec) {
    std::lock_guard lock(mutex_);
    std::vector<Owed> admitted;
    auto holder = holders_.find(id);
    if (holder == holders_.end()) return admitted;
    // Until one picture's size is known, reads go one at a time.
    if (!sizesKnown_) {
        if (readsUnderWay_ > 0) return admitted;
        most = std::min<std::size_t>(most, 1);
    }
    for (const Want& w : holder->second.wants) {
        // Wants come nearest first, so the first one past the horizon ends the search.
        if (admitted.size() >= most || w.inSec > horizonSec) break;
        std::shared_ptr<Entry> e = find(w.picture);
        // Kept pictures and reads under way need no new read, and one marked changed isn't tried
        // again under the same stamp.
        if (e && e->state != Entry::State::gone) continue;
        const std::uint64_t expected = expectedBytes(e.get());
        // Stopping here, rather than trying the next want, keeps a smaller but later picture from
        // taking the room a nearer one waits for. Pictures wanted as soon as this one or sooner
        // aren't dropped for it.
        if (!makeRoom(expected, w.inSec)) break;
        // begin adds the expected size to reading_, so the next round's makeRoom already counts
        // this read.
        e = begin(w.picture, expected);
        e->lastUsed = ++uses_;
        admitted.push_back(Owed(*this, w.picture, e));
    }
    return admitted;
}

}  // namespace klipo
