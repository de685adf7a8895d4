#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/support/JsonEnum.hpp"
#include "core/theme/TransitionStyle.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;

// The built-in sound effects. Each one's audio is a WAV resource of the
// render library named by its raw value.
struct SFXCatalog {
    enum class Sound { whoosh, whip, ding };

    static constexpr std::array<Sound, 3> allSounds = {Sound::whoosh, Sound::whip, Sound::ding};

    // `ding` for `dreamyZoom`, `whoosh` for every other style; `whip` is
    // never chosen by style.
    static constexpr Sound sound(TransitionStyle style) {
        return style == TransitionStyle::dreamyZoom ? Sound::ding : Sound::whoosh;
    }
};

template <>
struct JsonEnum<SFXCatalog::Sound> {
    static constexpr std::string_view typeName = "Sound";
    static constexpr std::pair<SFXCatalog::Sound, std::string_view> cases[] = {
        {SFXCatalog::Sound::whoosh, "whoosh"},
        {SFXCatalog::Sound::whip, "whip"},
        {SFXCatalog::Sound::ding, "ding"},
    };
};

constexpr std::string_view rawValue(SFXCatalog::Sound s) { return enumName(s); }

// Exact, case-sensitive.
constexpr std::optional<SFXCatalog::Sound> sfxSound(std::string_view rawValue) {
    return enumFromName<SFXCatalog::Sound>(rawValue);
}

// A sound effect placed at a time (or at a beat, resolved to a time later).
// `sound` is a built-in raw value or else an audio file path, kept exactly as
// written. `gain` is a linear factor, never negative after construction or
// decoding.
struct SoundCue {
    double atSec = 0;
    std::optional<double> atBeat;
    std::string sound = "whoosh";
    double gain = 1.0;

    SoundCue() = default;
    // A negative or NaN gain becomes 0.
    SoundCue(double atSec, std::string sound, double gain, std::optional<double> atBeat = std::nullopt);
    SoundCue(double atSec, SFXCatalog::Sound sound, double gain);

    // The built-in effect `sound` names exactly; none for a file path or any
    // other spelling.
    std::optional<SFXCatalog::Sound> resolvedSound() const { return sfxSound(sound); }

    bool operator==(const SoundCue&) const = default;
};

// Every key optional; "atBeat" is written only when present.
void read(const JsonReader& r, SoundCue& v);
void write(JsonWriter& w, const SoundCue& v);

}  // namespace klipo
