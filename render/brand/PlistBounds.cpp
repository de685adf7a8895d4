#include "render/brand/PlistBounds.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace klipo {

namespace {

constexpr std::string_view binaryMagic = "bplist00";

// Element depth of XML text. Comments, CDATA, processing instructions and
// the document type hold no elements; quoted attribute values may hold '>'.
PlistBounds::Verdict xmlWithin(std::string_view text, std::size_t maxDepth) {
    std::size_t depth = 0;
    std::size_t i = 0;
    const std::size_t n = text.size();
    auto skipPast = [&](std::string_view end) {
        std::size_t at = text.find(end, i);
        i = at == std::string_view::npos ? n : at + end.size();
    };
    while (i < n) {
        i = text.find('<', i);
        if (i == std::string_view::npos) break;
        std::string_view rest = text.substr(i);
        if (rest.starts_with("<!--")) {
            i += 4;
            skipPast("-->");
        } else if (rest.starts_with("<![CDATA[")) {
            i += 9;
            skipPast("]]>");
        } else if (rest.starts_with("<?")) {
            i += 2;
            skipPast("?>");
        } else if (rest.starts_with("<!")) {
            // A document type may carry an internal subset in brackets.
            std::size_t brackets = 0;
            for (++i; i < n; ++i) {
                if (text[i] == '[') ++brackets;
                else if (text[i] == ']' && brackets > 0) --brackets;
                else if (text[i] == '>' && brackets == 0) break;
            }
            ++i;
        } else if (rest.starts_with("</")) {
            if (depth > 0) --depth;
            i += 2;
            skipPast(">");
        } else {
            char quote = 0;
            char last = 0;
            for (++i; i < n; ++i) {
                char c = text[i];
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
                    last = c;
                }
            }
            ++i;
            if (last != '/' && ++depth > maxDepth) return PlistBounds::Verdict::beyond;
        }
    }
    return PlistBounds::Verdict::within;
}

// The binary form: a header, objects, a table of their offsets and a
// 32-byte trailer naming the table, the sizes of offsets and references,
// the number of objects and the top one.
class BinaryList {
public:
    explicit BinaryList(std::string_view bytes) : bytes_(bytes) {}

    PlistBounds::Verdict measure(std::size_t maxDepth, std::size_t maxValues) {
        using Verdict = PlistBounds::Verdict;
        if (!readTrailer()) return Verdict::unreadable;
        height_.assign(std::size_t(count_), 0);
        values_.assign(std::size_t(count_), 0);
        state_.assign(std::size_t(count_), State::unseen);
        // Depth-first with a stack of our own: the walk must not recurse on
        // what it measures. Only containers are stacked, so the stack is
        // the path's depth; a shared object is measured once.
        struct Frame {
            std::uint64_t object;
            std::vector<std::uint64_t> children;
            std::size_t next = 0;
        };
        std::vector<Frame> stack;
        auto visit = [&](std::uint64_t object) {
            if (object >= count_ || state_[object] == State::open) return Verdict::unreadable;  // or a cycle
            if (state_[object] == State::done)
                return stack.size() + height_[object] <= maxDepth ? Verdict::within : Verdict::beyond;
            bool container = false;
            std::optional<std::vector<std::uint64_t>> children = childrenOf(object, container);
            if (!children) return Verdict::unreadable;
            if (!container) {
                values_[object] = 1;
                state_[object] = State::done;
                return Verdict::within;
            }
            if (stack.size() >= maxDepth) return Verdict::beyond;
            state_[object] = State::open;
            stack.push_back({object, std::move(*children)});
            return Verdict::within;
        };
        if (Verdict v = visit(top_); v != Verdict::within) return v;
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next < frame.children.size()) {
                if (Verdict v = visit(frame.children[frame.next++]); v != Verdict::within) return v;
                continue;
            }
            std::size_t height = 0;
            std::size_t values = 1;
            for (std::uint64_t child : frame.children) {
                height = std::max(height, height_[child]);
                values = std::min(values + values_[child], maxValues + 1);
            }
            if (values > maxValues) return Verdict::beyond;
            height_[frame.object] = height + 1;
            values_[frame.object] = values;
            state_[frame.object] = State::done;
            stack.pop_back();
        }
        return Verdict::within;
    }

private:
    enum class State : std::uint8_t { unseen, open, done };

    std::optional<std::uint64_t> bigEndian(std::size_t at, std::size_t size) const {
        if (size == 0 || size > 8 || at > bytes_.size() || bytes_.size() - at < size) return std::nullopt;
        std::uint64_t v = 0;
        for (std::size_t k = 0; k < size; ++k) v = (v << 8) | std::uint8_t(bytes_[at + k]);
        return v;
    }

    bool readTrailer() {
        if (bytes_.size() < binaryMagic.size() + 32) return false;
        const std::size_t t = bytes_.size() - 32;
        offsetSize_ = std::uint8_t(bytes_[t + 6]);
        refSize_ = std::uint8_t(bytes_[t + 7]);
        std::optional<std::uint64_t> count = bigEndian(t + 8, 8), top = bigEndian(t + 16, 8),
                                     table = bigEndian(t + 24, 8);
        if (!count || !top || !table || offsetSize_ == 0 || offsetSize_ > 8 || refSize_ == 0 || refSize_ > 8)
            return false;
        // The offset table must lie within the file: that bounds the count.
        if (*table >= t || *count == 0 || *count > (t - *table) / offsetSize_ || *top >= *count) return false;
        count_ = *count;
        top_ = *top;
        table_ = *table;
        return true;
    }

    std::optional<std::size_t> offsetOf(std::uint64_t object) const {
        std::optional<std::uint64_t> at = bigEndian(std::size_t(table_ + object * offsetSize_), offsetSize_);
        if (!at || *at >= table_) return std::nullopt;
        return std::size_t(*at);
    }

    static bool isContainerMarker(std::uint8_t marker) {
        const std::uint8_t kind = marker >> 4;
        return kind == 0xA || kind == 0xC || kind == 0xD;
    }

    // The objects a container refers to; none for any other object.
    std::optional<std::vector<std::uint64_t>> childrenOf(std::uint64_t object, bool& container) const {
        std::optional<std::size_t> at = offsetOf(object);
        if (!at) return std::nullopt;
        const std::uint8_t marker = std::uint8_t(bytes_[*at]);
        container = isContainerMarker(marker);
        if (!container) return std::vector<std::uint64_t>{};
        std::size_t pos = *at + 1;
        std::uint64_t length = marker & 0x0F;
        if (length == 0x0F) {
            // The length follows as an integer object of 2^n bytes.
            if (pos >= table_) return std::nullopt;
            const std::uint8_t intMarker = std::uint8_t(bytes_[pos]);
            if ((intMarker >> 4) != 0x1 || (intMarker & 0x0F) > 3) return std::nullopt;
            const std::size_t size = std::size_t(1) << (intMarker & 0x0F);
            std::optional<std::uint64_t> n = bigEndian(pos + 1, size);
            if (!n) return std::nullopt;
            length = *n;
            pos += 1 + size;
        }
        // A dictionary lists its keys' references, then its values'.
        const std::uint64_t refs = (marker >> 4) == 0xD ? length * 2 : length;
        if (refs > (table_ - std::min<std::uint64_t>(pos, table_)) / refSize_) return std::nullopt;
        std::vector<std::uint64_t> children;
        children.reserve(std::size_t(refs));
        for (std::uint64_t k = 0; k < refs; ++k) {
            std::optional<std::uint64_t> ref = bigEndian(std::size_t(pos + k * refSize_), refSize_);
            if (!ref) return std::nullopt;
            children.push_back(*ref);
        }
        return children;
    }

    std::string_view bytes_;
    std::uint8_t offsetSize_ = 0;
    std::uint8_t refSize_ = 0;
    std::uint64_t count_ = 0;
    std::uint64_t top_ = 0;
    std::uint64_t table_ = 0;
    std::vector<std::size_t> height_;
    std::vector<std::size_t> values_;
    std::vector<State> state_;
};

}  // namespace

PlistBounds::Verdict PlistBounds::measure(std::string_view bytes, Limits limits) {
    if (bytes.starts_with(binaryMagic)) return BinaryList(bytes).measure(limits.depth, limits.values);
    return xmlWithin(bytes, limits.depth);
}

}  // namespace klipo
