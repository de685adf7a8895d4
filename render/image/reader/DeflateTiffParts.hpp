#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace klipo {

// The TIFF library (4.5) decodes a deflate strip or tile whole, through
// libdeflate, into a buffer of the part's size, and takes a stream that
// decodes to more than that as read: the decoder stops ahead of the match
// that crosses the buffer's end, and the bytes after it keep what the buffer
// held before (another strip's, another picture's), which the picture
// library's threads change from read to read. Such a part is found here
// before the picture library decodes the file.
struct DeflateTiffParts {
    // The first strip or tile of the file's first page that the decoder
    // leaves partly unmade, named ("strip 13"); none when every part fills
    // its buffer, or the file is no deflate TIFF the library opens.
    static std::optional<std::string> firstUnfilled(const std::filesystem::path& file);
};

}  // namespace klipo
