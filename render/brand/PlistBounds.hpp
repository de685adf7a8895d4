#pragma once

#include <cstddef>
#include <string_view>

namespace klipo {

// Measures a property list before the plist library builds it. The library
// recurses once per nesting level (freeing any list, parsing the binary
// form) and copies a binary object out again for every reference to it, so
// a small file nested deep enough ends the process and one that shares its
// objects enough never finishes.
struct PlistBounds {
    struct Limits {
        std::size_t depth = 0;   // elements (XML) or containers (binary) on the longest path
        std::size_t values = 0;  // values the binary form holds once every reference is copied out
    };

    enum class Verdict {
        within,
        beyond,      // deeper, or more values, than the limits
        unreadable,  // a binary list whose tables cannot be followed, or that holds itself
    };

    // Binary lists ("bplist00") are measured object by object; anything
    // else is read as XML, where every element counts towards the depth.
    static Verdict measure(std::string_view bytes, Limits limits);
};

}  // namespace klipo
