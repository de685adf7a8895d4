#pragma once

#include <cstddef>
#include <string_view>

namespace klipo {

// Measures a property list before the plist library builds it. The library
// recurses once per nesting level (freeing any list, parsing the binary
// form) and copies a binary object out again for every reference to it, so
// a small file nested deep enough ends the process and one that shares its
// objects enough never finishes. The measure fails closed: a list it cannot
// follow exactly as the library reads it is refused, never guessed at.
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
    };

    enum class Verdict {
        within,
        beyond,      // deeper, or larger once read, than the limits
        unreadable,  // XML spelled otherwise than the measure can follow, or a binary
                     // list whose tables cannot be followed or that holds itself
    };

    // Binary lists ("bplist00") are measured object by object; anything
    // else is read as XML, where every element counts towards the depth.
    static Verdict measure(std::string_view bytes, Limits limits);
};

}  // namespace klipo
