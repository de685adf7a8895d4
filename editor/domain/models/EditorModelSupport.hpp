#pragma once

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

namespace klipo {

// The text shown after "Could not open: ", "Preview failed: " and the like:
// a Failure's message, another error's own description.
std::string errorDescription(std::exception_ptr error);
// The text after "Save failed: ": a Failure's message; for a file system
// error, the document it names and the system's reason ("Could not write
// composition.json: No space left on device.").
std::string saveErrorDescription(std::exception_ptr error);

// "Klipo/<fileName>" in the user's cache folder (the temporary folder
// without one): where the previews keep their carrier clips between runs.
std::filesystem::path cachedFileURL(std::string_view fileName);

}  // namespace klipo
