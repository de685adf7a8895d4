#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/composition/CompositionAudio.hpp"
#include "core/composition/CompositionScene.hpp"
#include "core/theme/BackgroundFill.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;

// Output frame size and rate. Not checked here; the lint reports values
// outside its ranges.
struct CompositionOutput {
    std::int64_t widthPx = 1920;
    std::int64_t heightPx = 1080;
    std::int64_t fps = 60;

    bool operator==(const CompositionOutput&) const = default;
};

// The root of composition.json. Reading fills every missing key with its
// default and then bakes device presets (DevicePresetBaking); a value built
// in memory is never expanded.
struct CompositionSpec {
    std::int64_t schemaVersion = 1;
    CompositionOutput output;
    std::optional<std::string> assetRoot;  // folder that relative media paths resolve against
    // Font name used in the document → family name, or font file when it contains ".".
    std::map<std::string, std::string, std::less<>> fonts;
    BackgroundFill background = BackgroundFill::solid(RGBAColor::black);
    std::vector<CompositionScene> scenes;
    std::optional<CompositionAudio> audio;
    std::int64_t seed = 0;

    // Layers in all scenes together once presets are expanded. A reel holds
    // tens or hundreds; a choreography turns one layer into up to nine, so a
    // bound on the bytes alone lets a small file claim gigabytes.
    static constexpr std::size_t maxLayers = 10000;

    bool operator==(const CompositionSpec&) const = default;
};

void read(const JsonReader& r, CompositionOutput& v);
void write(JsonWriter& w, const CompositionOutput& v);
// Ends with DevicePresetBaking::bake, so a document read holds explicit
// layers and tracks and names no device preset. A document that would hold
// more than `maxLayers` layers fails with a Failure.
void read(const JsonReader& r, CompositionSpec& v);
void write(JsonWriter& w, const CompositionSpec& v);

}  // namespace klipo
