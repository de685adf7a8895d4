#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace klipo {

// XXH64 (seed 0) of a file's bytes, to tell whether a file still holds the
// bytes it held when it was read. It guards against accidental change, not
// an attacker: two different contents share a digest with odds of 2^-64 for
// each comparison made, and comparisons are made one file against its own
// earlier digest, never many against many.
struct ContentDigest {
    static std::uint64_t of(std::string_view bytes);
    // None for a file that cannot be opened or read to its end, or is not a
    // regular file.
    static std::optional<std::uint64_t> ofFile(const std::filesystem::path& path);
};

}  // namespace klipo
