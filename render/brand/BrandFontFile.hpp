#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace klipo {

// One font file of an app: registered for the process (whatever comes of
// it), then its first face's PostScript name; none when the file is no
// usable font.
struct BrandFontFile {
    static std::optional<std::string> read(const std::filesystem::path& file);
};

}  // namespace klipo
