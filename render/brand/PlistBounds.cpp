#include "render/brand/PlistBounds.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace klipo {

namespace {

using Verdict = PlistBounds::Verdict;

constexpr std::string_view binaryMagic = "bplist00";
constexpr std::uint64_t valueBytes = PlistBounds::valueBytes;

constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) { return a > most - b ? most : a + b; }
std::uint64_t saturatingProduct(std::uint64_t a, std::uint64_t b) { return b != 0 && a > most / b ? most : a * b; }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isNameChar(char c) {
    return isLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':' || c == '.';
}

// XML in the narrow form app lists are written in, which the plist library
// reads as this does: a prolog of declarations, comments and a document
// type without an internal subset; one element; comments. A tag is a plain
// name with quoted attributes, and '/' only right before the '>' of an
// empty one; a value's text may hold comments and CDATA. Anything else is
// unreadable. The library ends a tag at its first '>' outside double quotes
// (single quotes it does not know), a document type at the first "]>" after
// a '[', and takes a tag for empty only by the byte before its '>', so
// another spelling may open elements there where a scan sees none.
class XmlList {
public:
    XmlList(std::string_view text, PlistBounds::Limits limits)
        : text_(text), limits_(limits), budget_(saturatingProduct(limits.steps, stepParts)) {}

    Verdict measure() {
        for (;;) {
            skipSpace();
            bool read = true;
            if (at("<!--")) read = comment();
            else if (at("<?")) read = declaration();
            else if (at("<!DOCTYPE")) read = documentType();
            else break;
            if (!read) return Verdict::unreadable;
        }
        std::vector<Open> open;
        bool done = false;
        for (;;) {
            skipSpace();
            if (pos_ == text_.size()) break;
            if (at("<!--")) {
                if (!comment()) return Verdict::unreadable;
                continue;
            }
            if (done || !at("<")) return Verdict::unreadable;
            if (at("</")) {
                pos_ += 2;
                if (open.empty() || !closes(open.back().name)) return Verdict::unreadable;
                open.pop_back();
                done = open.empty();
                continue;
            }
            ++pos_;
            std::string_view name;
            bool empty = false;
            if (!tag(name, empty)) return Verdict::unreadable;
            const Kind kind = kindOf(name);
            if (kind == Kind::unknown || (kind == Kind::list && (!open.empty() || empty)))
                return Verdict::unreadable;
            if (open.size() >= limits_.depth || !take(valueBytes)) return Verdict::beyond;
            if (kind == Kind::value) {
                ValueText text;
                if (!empty) {
                    if (Verdict v = valueText(name, text); v != Verdict::within) return v;
                }
                if (!spend(text.referenceParts)) return Verdict::beyond;
                if (name == "key" && !open.empty()) {
                    if (!spend(saturatingProduct(open.back().keys, stepParts + text.length))) return Verdict::beyond;
                    ++open.back().keys;
                }
            } else if (!empty) {
                open.push_back({name});
                continue;
            }
            done = open.empty();
        }
        return done ? Verdict::within : Verdict::unreadable;
    }

private:
    enum class Kind { list, container, value, unknown };

    // Steps are counted in 64ths: a byte compared is one.
    static constexpr std::uint64_t stepParts = 64;
    // At each character reference the library moves the rest of the text's
    // part (the text between comments and CDATA) up over it: a step for the
    // reference, and the bytes moved as many as memmove moves in a step's
    // time: some 85 bytes a ns while they fit in a core's cache (256 KiB on
    // any processor this runs on), some 20 beyond, out of memory, as
    // measured beside steps of some 6 ns.
    static constexpr std::uint64_t cachedMove = 256 << 10;
    static constexpr std::uint64_t cachedBytesPerStep = 512;
    static constexpr std::uint64_t uncachedBytesPerStep = 128;

    struct Open {
        std::string_view name;
        std::uint64_t keys = 0;  // read into it so far, repeated ones too
    };

    struct ValueText {
        std::uint64_t length = 0;          // from the opening tag to the closing one
        std::uint64_t referenceParts = 0;  // what its character references cost, in 64ths of a step
    };

    // What the library spends on the references of one part of a text, in
    // 64ths of a step. It scans from a '&' to the next ';' (a reference
    // without one ends the read) and moves what follows that ';' up.
    static std::uint64_t referencesCost(std::string_view part) {
        std::uint64_t references = 0, cached = 0, uncached = 0;
        for (std::size_t at = part.find('&'); at != std::string_view::npos; at = part.find('&', at)) {
            const std::size_t end = part.find(';', at);
            if (end == std::string_view::npos) break;
            const std::uint64_t moved = part.size() - end;
            ++references;
            (moved <= cachedMove ? cached : uncached) += moved;
            at = end + 1;
        }
        return saturatingAdd(saturatingProduct(references, stepParts),
                             saturatingAdd(saturatingProduct(cached, stepParts) / cachedBytesPerStep,
                                           saturatingProduct(uncached, stepParts) / uncachedBytesPerStep));
    }

    static Kind kindOf(std::string_view name) {
        if (name == "plist") return Kind::list;
        if (name == "dict" || name == "array") return Kind::container;
        for (std::string_view value : {"key", "string", "integer", "real", "date", "data", "true", "false"})
            if (name == value) return Kind::value;
        return Kind::unknown;
    }

    bool at(std::string_view s) const { return text_.substr(pos_).starts_with(s); }

    void skipSpace() {
        while (pos_ < text_.size() && isSpace(text_[pos_])) ++pos_;
    }

    bool take(std::uint64_t bytes) {
        taken_ = saturatingAdd(taken_, bytes);
        return taken_ <= limits_.bytes;
    }

    bool spend(std::uint64_t parts) {
        spent_ = saturatingAdd(spent_, parts);
        return spent_ <= budget_;
    }

    std::string_view name() {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && isLetter(text_[pos_])) ++pos_;
        return text_.substr(start, pos_ - start);
    }

    bool comment() {
        const std::size_t end = text_.find("-->", pos_ + 4);
        if (end == std::string_view::npos) return false;
        pos_ = end + 3;
        return true;
    }

    // Past the text quoted at `at`, in either quote as XML allows, closed
    // before `limit`; none when it holds one of `refused`, or, in single
    // quotes, a double quote or '>', which the library would read there.
    std::optional<std::size_t> quoted(std::size_t at, std::size_t limit, std::string_view refused) const {
        const std::size_t close = text_.find(text_[at], at + 1);
        if (close == std::string_view::npos || close >= limit) return std::nullopt;
        const std::string_view inside = text_.substr(at + 1, close - at - 1);
        if (inside.find_first_of(refused) != std::string_view::npos ||
            (text_[at] == '\'' && inside.find_first_of("\">") != std::string_view::npos))
            return std::nullopt;
        return close + 1;
    }

    // Markup the library ends at its first `end` outside double quotes:
    // read only when no quote could hide it and nothing else may open.
    bool markup(std::size_t from, std::string_view end, std::string_view refused) {
        const std::size_t close = text_.find(end, from);
        if (close == std::string_view::npos) return false;
        for (std::size_t at = from; at < close;) {
            const char c = text_[at];
            if (c == '"' || c == '\'') {
                std::optional<std::size_t> past = quoted(at, close, refused);
                if (!past) return false;
                at = *past;
            } else if (refused.find(c) != std::string_view::npos) {
                return false;
            } else {
                ++at;
            }
        }
        pos_ = close + end.size();
        return true;
    }
    bool declaration() { return markup(pos_ + 2, "?>", "<>"); }
    bool documentType() { return markup(pos_ + 9, ">", "[<>"); }

    // An opening tag after its '<'.
    bool tag(std::string_view& tagName, bool& empty) {
        tagName = name();
        if (tagName.empty()) return false;
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '>') {
                ++pos_;
                return true;
            }
            if (c == '/') {
                if (!at("/>")) return false;
                pos_ += 2;
                empty = true;
                return true;
            }
            if (!isSpace(c)) return false;
            skipSpace();
            if (pos_ < text_.size() && isLetter(text_[pos_]) && !attribute()) return false;
        }
        return false;
    }

    bool attribute() {
        while (pos_ < text_.size() && isNameChar(text_[pos_])) ++pos_;
        skipSpace();
        if (!at("=")) return false;
        ++pos_;
        skipSpace();
        if (!at("\"") && !at("'")) return false;
        std::optional<std::size_t> past = quoted(pos_, text_.size(), "<");
        if (!past) return false;
        pos_ = *past;
        return true;
    }

    // The rest of a closing tag after its "</".
    bool closes(std::string_view expected) {
        if (name() != expected) return false;
        skipSpace();
        if (!at(">")) return false;
        ++pos_;
        return true;
    }

    Verdict valueText(std::string_view tagName, ValueText& text) {
        const std::size_t start = pos_;
        for (;;) {
            const std::size_t next = text_.find('<', pos_);
            if (next == std::string_view::npos) return Verdict::unreadable;
            if (!take(next - pos_)) return Verdict::beyond;
            text.referenceParts = saturatingAdd(text.referenceParts, referencesCost(text_.substr(pos_, next - pos_)));
            pos_ = next;
            if (at("<!--")) {
                if (!comment()) return Verdict::unreadable;
            } else if (at("<![CDATA[")) {
                const std::size_t end = text_.find("]]>", pos_ + 9);
                if (end == std::string_view::npos) return Verdict::unreadable;
                if (!take(end - pos_ - 9)) return Verdict::beyond;
                pos_ = end + 3;
            } else if (at("</")) {
                text.length = pos_ - start;
                pos_ += 2;
                return closes(tagName) ? Verdict::within : Verdict::unreadable;
            } else {
                return Verdict::unreadable;
            }
        }
    }

    std::string_view text_;
    PlistBounds::Limits limits_;
    std::size_t pos_ = 0;
    std::uint64_t taken_ = 0;
    std::uint64_t budget_;  // the steps, in 64ths
    std::uint64_t spent_ = 0;
};

// The binary form: a header, objects, a table of their offsets and a
// 32-byte trailer naming the table, the sizes of offsets and references,
// the number of objects and the top one.
class BinaryList {
public:
    BinaryList(std::string_view bytes, PlistBounds::Limits limits) : bytes_(bytes), limits_(limits) {}

    Verdict measure() {
        if (!readTrailer()) return Verdict::unreadable;
        // A writer lists each object once and uses it at least once, so a
        // table longer than the values could be is never an app's; this also
        // bounds what is kept per object.
        if (count_ > limits_.bytes / valueBytes) return Verdict::beyond;
        total_.assign(std::size_t(count_), 0);
        height_.assign(std::size_t(count_), 0);
        state_.assign(std::size_t(count_), State::unseen);
        // Depth-first with a stack of our own, one position in a reference
        // list per open container, the references read where they lie: the
        // walk must neither recurse on what it measures nor copy what it
        // reads. A shared object is measured once.
        stack_.clear();
        if (Verdict v = enter(top_); v != Verdict::within) return v;
        while (!stack_.empty()) {
            Frame& frame = stack_.back();
            if (frame.next < frame.references) {
                const std::uint64_t child = reference(frame.referencesAt + frame.next++ * refSize_);
                if (Verdict v = enter(child); v != Verdict::within) return v;
                if (state_[child] == State::done && !addToTop(child)) return Verdict::beyond;
                continue;
            }
            const std::uint64_t object = frame.object;
            total_[object] = frame.bytes;
            height_[object] = frame.height + 1;
            state_[object] = State::done;
            stack_.pop_back();
            if (!stack_.empty() && !addToTop(object)) return Verdict::beyond;
        }
        return Verdict::within;
    }

private:
    enum class State : std::uint8_t { unseen, open, done };

    struct Object {
        bool container = false;
        std::uint64_t references = 0;
        std::size_t referencesAt = 0;
        std::uint64_t bytes = 0;  // besides its value and those it refers to
    };

    struct Frame {
        std::uint64_t object = 0;
        std::size_t referencesAt = 0;
        std::uint64_t references = 0;
        std::uint64_t next = 0;
        std::uint64_t bytes = 0;  // its value's and the ones measured below it so far
        std::uint32_t height = 0;
    };

    // Counts a value for every reference followed and an object's own bytes
    // the first time it is read: a lower bound of what reading copies out,
    // checked at each step, so lists whose references overlap end the walk
    // within the limit however often they share.
    bool see(std::uint64_t bytes) {
        seen_ = saturatingAdd(seen_, bytes);
        return seen_ <= limits_.bytes;
    }

    // A leaf, or a container already measured, is done at once; a new
    // container is stacked.
    Verdict enter(std::uint64_t object) {
        if (!see(valueBytes)) return Verdict::beyond;
        if (object >= count_) return Verdict::unreadable;
        if (state_[object] == State::open) return Verdict::unreadable;  // it holds itself
        if (state_[object] == State::done)
            return stack_.size() + height_[object] <= limits_.depth ? Verdict::within : Verdict::beyond;
        std::optional<Object> read = objectAt(object);
        if (!read) return Verdict::unreadable;
        if (!see(read->bytes)) return Verdict::beyond;
        if (!read->container) {
            total_[object] = valueBytes + read->bytes;
            state_[object] = State::done;
            return Verdict::within;
        }
        if (stack_.size() >= limits_.depth) return Verdict::beyond;
        state_[object] = State::open;
        stack_.push_back({object, read->referencesAt, read->references, 0, valueBytes + read->bytes, 0});
        return Verdict::within;
    }

    bool addToTop(std::uint64_t child) {
        Frame& frame = stack_.back();
        frame.bytes = saturatingAdd(frame.bytes, total_[child]);
        frame.height = std::max(frame.height, height_[child]);
        return frame.bytes <= limits_.bytes;
    }

    std::optional<std::uint64_t> bigEndian(std::size_t at, std::size_t size) const {
        if (size == 0 || size > 8 || at > bytes_.size() || bytes_.size() - at < size) return std::nullopt;
        std::uint64_t v = 0;
        for (std::size_t k = 0; k < size; ++k) v = (v << 8) | std::uint8_t(bytes_[at + k]);
        return v;
    }

    // Within the objects: the reference lists are checked when read.
    std::uint64_t reference(std::size_t at) const { return bigEndian(at, refSize_).value_or(count_); }

    bool readTrailer() {
        if (bytes_.size() < binaryMagic.size() + 32) return false;
        const std::size_t t = bytes_.size() - 32;
        refSize_ = std::uint8_t(bytes_[t + 7]);
        offsetSize_ = std::uint8_t(bytes_[t + 6]);
        std::optional<std::uint64_t> count = bigEndian(t + 8, 8), top = bigEndian(t + 16, 8),
                                     table = bigEndian(t + 24, 8);
        if (!count || !top || !table || offsetSize_ == 0 || offsetSize_ > 8 || refSize_ == 0 || refSize_ > 8)
            return false;
        // The offset table must lie within the file: that bounds the count.
        if (*table < binaryMagic.size() || *table >= t || *count == 0 || *count > (t - *table) / offsetSize_ ||
            *top >= *count)
            return false;
        count_ = *count;
        top_ = *top;
        table_ = std::size_t(*table);
        return true;
    }

    // An integer object of 2^n bytes (n up to 3) at `at`, as lengths past 14 are written.
    std::optional<std::uint64_t> lengthAt(std::size_t& at) const {
        if (at >= table_) return std::nullopt;
        const std::uint8_t marker = std::uint8_t(bytes_[at]);
        if ((marker >> 4) != 0x1 || (marker & 0x0F) > 3) return std::nullopt;
        const std::size_t size = std::size_t(1) << (marker & 0x0F);
        if (table_ - at - 1 < size) return std::nullopt;
        std::optional<std::uint64_t> n = bigEndian(at + 1, size);
        at += 1 + size;
        return n;
    }

    // An object as the library reads it; none when it does not, or when
    // what it holds runs past the objects.
    std::optional<Object> objectAt(std::uint64_t object) const {
        std::optional<std::uint64_t> offset = bigEndian(std::size_t(table_ + object * offsetSize_), offsetSize_);
        if (!offset || *offset < binaryMagic.size() || *offset >= table_) return std::nullopt;
        std::size_t at = std::size_t(*offset);
        const std::uint8_t marker = std::uint8_t(bytes_[at++]);
        const std::uint8_t kind = marker >> 4;
        std::uint64_t length = marker & 0x0F;
        switch (kind) {
            case 0x0:
                if (length != 0x0 && length != 0x8 && length != 0x9 && length != 0xF) return std::nullopt;
                return Object{};
            case 0x1:  // integers, reals, dates and identifiers lie within the value
            case 0x2:
            case 0x3:
            case 0x8: return Object{};
            case 0x4:  // data, ASCII and UTF-16 text
            case 0x5:
            case 0x6:
            case 0xA:  // arrays, sets and dictionaries
            case 0xC:
            case 0xD: break;
            default: return std::nullopt;
        }
        if (length == 0x0F) {
            std::optional<std::uint64_t> n = lengthAt(at);
            if (!n) return std::nullopt;
            length = *n;
        }
        const std::uint64_t room = table_ - at;
        switch (kind) {
            case 0x4:
            case 0x5:
                if (length > room) return std::nullopt;
                return Object{.bytes = length};
            case 0x6:  // read out as UTF-8: up to 3 bytes a unit
                if (length > room / 2) return std::nullopt;
                return Object{.bytes = length * 3};
            default: {
                // A dictionary lists its keys' references, then its values'.
                const std::uint64_t perItem = kind == 0xD ? 2 : 1;
                if (length > room / refSize_ / perItem) return std::nullopt;
                const std::uint64_t references = length * perItem;
                // The library indexes a container's items by pointer.
                return Object{.container = true, .references = references, .referencesAt = at,
                              .bytes = references * sizeof(void*)};
            }
        }
    }

    std::string_view bytes_;
    PlistBounds::Limits limits_;
    std::uint8_t offsetSize_ = 0;
    std::uint8_t refSize_ = 0;
    std::uint64_t count_ = 0;
    std::uint64_t top_ = 0;
    std::size_t table_ = 0;
    std::uint64_t seen_ = 0;
    std::vector<std::uint64_t> total_;  // bytes once read, for each object measured
    std::vector<std::uint32_t> height_;  // containers on its longest path
    std::vector<State> state_;
    std::vector<Frame> stack_;
};

}  // namespace

PlistBounds::Verdict PlistBounds::measure(std::string_view bytes, Limits limits) {
    if (bytes.starts_with(binaryMagic)) return BinaryList(bytes, limits).measure();
    return XmlList(bytes, limits).measure();
}

}  // namespace klipo
