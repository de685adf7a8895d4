#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/theme/SoundCue.hpp"
#include "render/audio/AudioComposition.hpp"

namespace klipo {

// Lays sound cues on a few audio tracks ("lanes") so that overlapping cues
// sound together: in time order, each cue takes the first lane that is free
// at its moment, or a new one, and sets that lane's volume to its gain from
// its start on. A cue outside 0…totalSec, without a readable sound, or left
// with 1 ms or less before the end is skipped; the others are still placed.
struct SoundCueLanes {
    struct Placed {
        bool any = false;
        // A placed cue plays at a gain other than 1 (beyond 1e-6).
        bool changesGain = false;
    };

    // `fileOf` names a cue's sound file (none: silent); `timeOf` turns the
    // cue's `atSec` into composition seconds. The volume settings of every
    // lane that received a cue are appended to `params`. `unreadable` hears
    // once of each named file that cannot be read or holds no sound, with
    // the reader's failure (none: no sound in it).
    using Unreadable = std::function<void(const std::filesystem::path&, const std::optional<std::string>& why)>;
    static Placed add(const std::vector<SoundCue>& cues, AudioComposition& composition, double totalSec,
                      const std::function<std::optional<std::filesystem::path>(const SoundCue&)>& fileOf,
                      const std::function<double(double)>& timeOf, std::vector<AudioMixInputParameters>& params,
                      const Unreadable& unreadable = {});

    // The shipped "<sound>.wav" of a built-in cue; none for anything else.
    static std::optional<std::filesystem::path> builtInFile(const SoundCue& cue);
};

}  // namespace klipo
