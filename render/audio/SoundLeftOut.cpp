/*
 * Builds the records of sounds left out, each with a reason that starts from or contains the
 * quoted file name.
 */
#include "render/audio/SoundLeftOut.hpp"

#include <utility>

namespace klipo {

namespace {
std::string quoted(const std::filesystem::path& file) { return "\"" + file.filename().string() + "\""; }
}  // namespace

SoundLeftOut SoundLeftOut::missing(Kind kind, const std::filesystem::path& file) {
    return {kind, file, quoted(file) + " is missing"};
}

SoundLeftOut SoundLeftOut::unreadable(Kind kind, const std::filesystem::path& file, std::string why) {
    while (!why.empty() && (why.back() == '.' || why.back() == '\n')) why.pop_back();
    // For a.wav, "broken." has lost its full stop and becomes "a.wav" could not be read: broken,
    // with the name in quotes.
    if (why.find(quoted(file)) == std::string::npos) why = quoted(file) + " could not be read: " + why;
    return {kind, file, std::move(why)};
}

SoundLeftOut SoundLeftOut::withoutSound(Kind kind, const std::filesystem::path& file) {
    return {kind, file, quoted(file) + " has no sound"};
}

}  // namespace klipo
