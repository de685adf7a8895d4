/*
 * Words the result of an export and recognises such a message later. The writers and
 * isExportResult share the two prefixes, so a reworded prefix stays recognised.
 */
#include "editor/domain/export/ExportReport.hpp"

#include <fmt/format.h>

namespace klipo::ExportReport {

namespace {
constexpr std::string_view finishedPrefix = "Exported ";
constexpr std::string_view failedPrefix = "Export failed: ";
}  // namespace

std::string finishedMessage(const std::filesystem::path& destination, const MovieSound& sound) {
    const std::string name = destination.filename().string();
    if (sound.leftOut.empty()) return fmt::format("{}{}.", finishedPrefix, name);
    // Only the first omission is told, even when there are more: a cue in a silent movie gives
    // "Exported a.mp4 without its sound: " and its reason.
    const SoundLeftOut& first = sound.leftOut.front();
    // The music by name; a cue by the movie's state: silent, or short of it.
    const char* without = first.kind == SoundLeftOut::Kind::music ? "its music"
                          : sound.silent                         ? "its sound"
                                                                 : "a sound cue";
    return fmt::format("{}{} without {}: {}.", finishedPrefix, name, without, first.reason);
}

std::string failedMessage(const std::string& description) {
    // Keeps the prefix from being doubled when a description already carries it.
    if (description.starts_with(failedPrefix)) return description;
    return std::string(failedPrefix) + description;
}

bool isExportResult(std::string_view message) {
    return message.starts_with(finishedPrefix) || message.starts_with(failedPrefix);
}

}  // namespace klipo::ExportReport
