#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace klipo {

// A file a document names that is there but cannot be read (corrupt, not a
// regular file, refused): one line on standard error, "[Klipo] Could not
// read the <what> <path>: <why>", once while the file stays as it is, so a
// layer made again after an edit does not say it again. Nothing for a file
// that is not there.
void reportUnreadableFile(const std::filesystem::path& path, std::string_view what, const std::string& why);

}  // namespace klipo
