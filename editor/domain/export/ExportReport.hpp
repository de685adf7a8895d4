#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "render/audio/SoundLeftOut.hpp"

namespace klipo {

// What the editors tell of an export's end, the same for a composition and
// a reel.
namespace ExportReport {

// The status of a finished export: "Exported <name>." or, when the sound the
// document names did not all reach the movie, what the movie is without and
// why: "Exported <name> without its music: <reason>.".
std::string finishedMessage(const std::filesystem::path& destination, const MovieSound& sound);

// "Export failed: " and the description, which the export session's own
// failures already begin with.
std::string failedMessage(const std::string& description);

// Whether a message is an earlier export's result, which would read as the
// next one's while it runs.
bool isExportResult(std::string_view message);

}  // namespace ExportReport
}  // namespace klipo
