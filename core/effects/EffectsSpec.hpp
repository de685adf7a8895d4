#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/camera/CameraKeyframe.hpp"
#include "core/camera/MotionModel.hpp"
#include "core/camera/SideCaptionSettings.hpp"
#include "core/captions/Narration.hpp"
#include "core/composition/DevicePlacementSpec.hpp"
#include "core/composition/DeviceScene.hpp"
#include "core/effects/Background.hpp"
#include "core/effects/CutDressing.hpp"
#include "core/effects/EffectsOutput.hpp"
#include "core/theme/BrandKit.hpp"
#include "core/theme/ScreenTransition.hpp"
#include "core/theme/SoundCue.hpp"
#include "core/timeline/TimeRanges.hpp"
#include "core/titlecards/TitleCard.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;

// The effects document of one recording of a reel project (effects.json):
// everything that turns a raw screen recording into a finished reel.
//
// Two pairs of fields say the same thing twice, at the top level and inside
// the device scene: the flip transitions and the scene's flips (with the pose
// track derived from them), and `devicePlacement` and the scene's placement
// track. `setTransitions` and `setDevicePlacement` keep each pair equal; plain
// assignment stores a value unchanged.
struct EffectsSpec {
    // What every document the system creates carries; a file without the key
    // reads as 3, and any number is kept as read.
    static constexpr std::int64_t currentSchemaVersion = 4;

    std::int64_t schemaVersion = currentSchemaVersion;
    EffectsOutput output;
    Background background;
    std::vector<CameraKeyframe> cameraTrack;
    MotionModel motion;
    std::vector<Cut> cuts;
    std::vector<RetimeSegment> retimeTrack;
    std::optional<Narration> narration;
    std::optional<BrandKit> brand;
    std::optional<DeviceScene> deviceScene;
    std::vector<TitleCard> titleCards;
    std::vector<ScreenTransition> transitions;
    std::optional<DevicePlacementSpec> devicePlacement;
    std::vector<SoundCue> soundCues;
    std::optional<CutDressing> cutDressing;  // none: seams are not dressed
    std::optional<SideCaptionSettings> sideCaptions;

    EffectsSpec() = default;
    // Stores every field as given, except that empty transitions become the
    // scene's flip mirror and a missing placement the scene's placement.
    EffectsSpec(std::int64_t schemaVersion, EffectsOutput output, Background background,
                std::vector<CameraKeyframe> cameraTrack, MotionModel motion, std::vector<Cut> cuts,
                std::vector<RetimeSegment> retimeTrack, std::optional<Narration> narration,
                std::optional<BrandKit> brand, std::optional<DeviceScene> deviceScene,
                std::vector<TitleCard> titleCards, std::vector<ScreenTransition> transitions,
                std::optional<DevicePlacementSpec> devicePlacement, std::vector<SoundCue> soundCues,
                std::optional<CutDressing> cutDressing, std::optional<SideCaptionSettings> sideCaptions);

    // One flip transition per scene flip, each window at least 0.05 s.
    static std::vector<ScreenTransition> flipMirror(const std::optional<DeviceScene>& scene);
    // The scene's placement track with its spring (response at least
    // 0.001 s), or none when the scene has no placement keys.
    static std::optional<DevicePlacementSpec> derivedPlacement(const std::optional<DeviceScene>& scene);

    // Sorts by start (stably), gives every window time to finish (a spring's
    // settle time, at least 0.1 s) but never past the next start, and mirrors
    // the flips and their pose track into the device scene.
    void setTransitions(std::vector<ScreenTransition> transitions);
    // Stores the placement with its track sorted by time (stably) and its
    // response at least 0.001 s, none for an empty track, and mirrors it into
    // the device scene.
    void setDevicePlacement(std::optional<DevicePlacementSpec> placement);

    bool operator==(const EffectsSpec&) const = default;
};

// Lenient: only "output" is required; see the derivations above. Writing
// leaves out what reading would derive unchanged.
void read(const JsonReader& r, EffectsSpec& v);
void write(JsonWriter& w, const EffectsSpec& v);

}  // namespace klipo
