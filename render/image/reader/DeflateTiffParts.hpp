#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace klipo {

// The TIFF library (4.5) decodes a deflate strip or tile whole, through
// libdeflate, into a buffer of the part's size, and takes a stream that
// decodes to more than that as read: the decoder stops ahead of the match
// or stored block that crosses the buffer's end, and the bytes after it keep
// what the buffer held before (another strip's, another picture's), which
// the picture library's threads change from read to read. Such parts are
// found here before the picture library decodes the file, and decoded whole.
struct DeflateTiffParts {
    // Bytes read in place of the file's from `at` on; past its end they add
    // to it.
    struct Patch {
        std::uint64_t at = 0;
        std::string bytes;

        bool operator==(const Patch&) const = default;
    };

    struct Check {
        // The first strip or tile of the file's first page that the library
        // would leave partly unmade and whose stream does not decode whole
        // (damaged, cut short, or making more than the picture and a part
        // besides), or that cannot be stored again, named ("strip 13");
        // empty when there is none.
        std::string unmade;
        // Read over the file, in order, these store each other part the
        // library would leave partly unmade anew as its own bytes, the head
        // of its stream; none when there is none, or the file is no deflate
        // TIFF the library opens.
        std::vector<Patch> patches;

        bool operator==(const Check&) const = default;
    };

    static Check check(const std::filesystem::path& file);

    // The size of a file of `fileSize` bytes with `patches` over it.
    static std::uint64_t patchedSize(std::uint64_t fileSize, const std::vector<Patch>& patches);
    // Reads up to `count` bytes at `at` of the file open as `fd`, of
    // `fileSize` bytes, with `patches` over it, into `out`: how many it read
    // (fewer only at the end), or -1 when the file cannot be read.
    static std::int64_t readPatched(int fd, std::uint64_t fileSize, const std::vector<Patch>& patches,
                                    std::uint64_t at, std::uint64_t count, char* out);
};

}  // namespace klipo
