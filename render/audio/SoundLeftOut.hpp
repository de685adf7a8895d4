#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace klipo {

// A sound a document names that an export could not put under its movie.
struct SoundLeftOut {
    enum class Kind { music, cue };
    Kind kind = Kind::music;
    std::filesystem::path file;
    // Why, as a sentence without its closing full stop: "\"song.m4a\" is missing".
    std::string reason;

    bool operator==(const SoundLeftOut&) const = default;

    static SoundLeftOut missing(Kind kind, const std::filesystem::path& file);
    // `why` is the reader's failure; one that names the file stands alone.
    static SoundLeftOut unreadable(Kind kind, const std::filesystem::path& file, std::string why);
    static SoundLeftOut withoutSound(Kind kind, const std::filesystem::path& file);
};

// What an export put under its movie.
struct MovieSound {
    // Nothing could be played: the movie has no sound.
    bool silent = false;
    // What the document names that is not in the movie, music first.
    std::vector<SoundLeftOut> leftOut;

    bool operator==(const MovieSound&) const = default;
};

}  // namespace klipo
