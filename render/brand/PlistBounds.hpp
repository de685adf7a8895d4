#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace klipo {

// Measures a property list before the plist library builds it. The library
// recurses once per nesting level (freeing any list, parsing the binary
// form), copies a binary object out again for every reference to it, and
// its XML reader spends time that grows with the square of a dictionary's
// keys or of a text's references, so a small file nested deep enough ends
// the process and one shaped so takes minutes or never finishes. The
// measure fails closed: a list it cannot follow exactly as the library reads
// it is refused, never guessed at.
struct PlistBounds {
    // What the library allocates for a value besides its contents (its node
    // and the node's data, some 100 to 140 bytes as measured).
    static constexpr std::size_t valueBytes = 128;

    struct Limits {
        std::size_t depth = 0;  // elements (XML) or containers (binary) on the longest path
        // What the values take once read, every shared binary object copied
        // out for each reference: valueBytes each, plus the bytes of their
        // text, data and references.
        std::size_t bytes = 0;
        // What the XML reader does besides building each value once, in
        // steps of 4 to 8 ns as measured (bench/plist_bench.cpp). It looks each key up among those
        // its dictionary holds (in one of 4096 hash buckets, but a list can
        // put every key in one, and the measure does not follow the hash)
        // and walks them again to replace a repeated key: a key costs a step
        // for each key read into its dictionary before it, and one more per
        // 64 bytes of it, which each comparison may read. It moves the rest
        // of a text up at each character reference ("&amp;"): a reference
        // costs a step, and the bytes after it a step per 512 while they fit
        // in a core's cache, per 128 beyond. The binary reader looks no key up
        // and decodes no reference: there the values are the cost.
        std::uint64_t steps = 0;
    };

    enum class Verdict {
        within,
        beyond,      // deeper, larger once read, or slower to read than the limits
        unreadable,  // XML spelled otherwise than the measure can follow, or a binary
                     // list whose tables cannot be followed or that holds itself
    };

    // Binary lists ("bplist00") are measured object by object; anything
    // else is read as XML, where every element counts towards the depth.
    static Verdict measure(std::string_view bytes, Limits limits);
};

}  // namespace klipo
