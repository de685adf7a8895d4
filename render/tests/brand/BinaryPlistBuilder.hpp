#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace klipo {

// Writes binary property lists object by object, with 4-byte offsets and
// references, so tests can build shapes no writer would: deep, shared,
// cyclic or pointing outside the list.
class BinaryPlistBuilder {
public:
    std::uint32_t ascii(std::string_view text) { return add(marker(0x5, text.size()) + std::string(text)); }
    std::uint32_t array(const std::vector<std::uint32_t>& items) { return add(marker(0xA, items.size()) + refs(items)); }
    std::uint32_t dict(const std::vector<std::uint32_t>& keys, const std::vector<std::uint32_t>& values) {
        return add(marker(0xD, keys.size()) + refs(keys) + refs(values));
    }
    // An object whose bytes are set later, so it can refer to objects made after it.
    std::uint32_t reserve() { return add({}); }
    void set(std::uint32_t object, const std::vector<std::uint32_t>& arrayItems) {
        objects_[object] = marker(0xA, arrayItems.size()) + refs(arrayItems);
    }
    std::uint32_t count() const { return std::uint32_t(objects_.size()); }

    std::string bytes(std::uint32_t top) const {
        std::string out = "bplist00";
        std::vector<std::uint32_t> offsets;
        for (const std::string& object : objects_) {
            offsets.push_back(std::uint32_t(out.size()));
            out += object;
        }
        const std::uint64_t table = out.size();
        for (std::uint32_t offset : offsets) out += bigEndian(offset, 4);
        out += std::string(6, '\0');
        out += char(4);  // offset size
        out += char(4);  // reference size
        out += bigEndian(objects_.size(), 8) + bigEndian(top, 8) + bigEndian(table, 8);
        return out;
    }

    // `arrays` arrays with one-byte references, each headed by its 8-byte
    // length and a first reference to the array after it (the last's to a
    // string), whose lists run on over the later arrays' headers and `tail`
    // zero bytes to the end of the objects: every list overlaps the others.
    static std::string overlappingArrays(std::size_t arrays, std::size_t tail) {
        const std::size_t header = 11;
        const std::size_t span = arrays * header + tail;
        std::string out = "bplist00";
        std::string table;
        for (std::size_t k = 0; k < arrays; ++k) {
            table += bigEndian(out.size(), 4);
            out += std::string("\xAF\x13", 2) + bigEndian(span - header * k - 10, 8) + char(k + 1);
        }
        out += std::string(tail, '\0');
        table += bigEndian(out.size(), 4);
        out += "\x51x";
        const std::uint64_t at = out.size();
        out += table + std::string(6, '\0') + char(4) + char(1);
        return out + bigEndian(arrays + 1, 8) + bigEndian(0, 8) + bigEndian(at, 8);
    }

    static std::string bigEndian(std::uint64_t value, int size) {
        std::string out(std::size_t(size), '\0');
        for (int k = size - 1; k >= 0; --k, value >>= 8) out[std::size_t(k)] = char(value & 0xFF);
        return out;
    }

private:
    std::uint32_t add(std::string object) {
        objects_.push_back(std::move(object));
        return std::uint32_t(objects_.size() - 1);
    }
    static std::string marker(int kind, std::size_t length) {
        if (length < 15) return std::string(1, char((kind << 4) | int(length)));
        return std::string(1, char((kind << 4) | 0xF)) + char(0x12) + bigEndian(length, 4);
    }
    static std::string refs(const std::vector<std::uint32_t>& items) {
        std::string out;
        for (std::uint32_t item : items) out += bigEndian(item, 4);
        return out;
    }

    std::vector<std::string> objects_;
};

}  // namespace klipo
