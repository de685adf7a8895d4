/*
 * Describes the video to produce and ties its three enumerations to their JSON words. The struct
 * holds plain values, and the `JsonEnum` specialisations below it list each enumerator with its
 * spelling. Those tables must follow the struct because they name its nested types.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "core/support/JsonEnum.hpp"

namespace klipo {

// Forward declarations suffice here, as the functions below take both classes by reference only.
class JsonReader;
class JsonWriter;

// The shape of the video a recording becomes. Nothing is validated or derived:
// `aspect` is not computed from the size.
struct OutputConfig {
    enum class Aspect { landscape, vertical };
    // Movie container of every movie export.
    enum class Container { mp4, mov };
    enum class Codec { h264, hevc };

    Aspect aspect = Aspect::landscape;
    std::int64_t width = 0;   // px
    std::int64_t height = 0;  // px
    std::int64_t fps = 0;
    std::optional<double> targetLengthSec;
    Container container = Container::mp4;
    Codec codec = Codec::h264;

    // Has to be spelled out, because declaring the constructor below suppresses the implicit
    // default one.
    OutputConfig() = default;
    OutputConfig(Aspect aspect, std::int64_t width, std::int64_t height, std::int64_t fps,
                 std::optional<double> targetLengthSec, Container container, Codec codec)
        : aspect(aspect), width(width), height(height), fps(fps), targetLengthSec(targetLengthSec),
          container(container), codec(codec) {}

    // Compares member by member and exactly, so a NaN target length makes a config unequal even to
    // itself.
    bool operator==(const OutputConfig&) const = default;
};

// A new enumerator needs its own entry in `cases`, as nothing here derives the words from the
// enumeration.
template <>
struct JsonEnum<OutputConfig::Aspect> {
    static constexpr std::string_view typeName = "Aspect";
    static constexpr std::pair<OutputConfig::Aspect, std::string_view> cases[] = {
        {OutputConfig::Aspect::landscape, "landscape"}, {OutputConfig::Aspect::vertical, "vertical"}};
};

template <>
struct JsonEnum<OutputConfig::Container> {
    static constexpr std::string_view typeName = "Container";
    static constexpr std::pair<OutputConfig::Container, std::string_view> cases[] = {
        {OutputConfig::Container::mp4, "mp4"}, {OutputConfig::Container::mov, "mov"}};
};

template <>
struct JsonEnum<OutputConfig::Codec> {
    static constexpr std::string_view typeName = "Codec";
    static constexpr std::pair<OutputConfig::Codec, std::string_view> cases[] = {
        {OutputConfig::Codec::h264, "h264"}, {OutputConfig::Codec::hevc, "hevc"}};
};

// Strict: every key but `targetLengthSec` is required.
void read(const JsonReader& r, OutputConfig& v);
void write(JsonWriter& w, const OutputConfig& v);

}  // namespace klipo
