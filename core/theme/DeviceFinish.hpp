#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "core/support/JsonEnum.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;

// Colour finish of the lit 3D phone. Read on its own, only the three raw
// values decode; scene records that want a lenient "finish" fall back to
// `silver` themselves.
enum class DeviceFinish { silver, cosmicOrange, deepBlue };

template <>
struct JsonEnum<DeviceFinish> {
    static constexpr std::string_view typeName = "DeviceFinish";
    static constexpr std::pair<DeviceFinish, std::string_view> cases[] = {
        {DeviceFinish::silver, "silver"},
        {DeviceFinish::cosmicOrange, "cosmicOrange"},
        {DeviceFinish::deepBlue, "deepBlue"},
    };
};

// In picker order.
inline constexpr std::array<DeviceFinish, 3> allDeviceFinishes = {
    DeviceFinish::silver, DeviceFinish::cosmicOrange, DeviceFinish::deepBlue};

constexpr std::string_view rawValue(DeviceFinish f) { return enumName(f); }

// Exact, case-sensitive.
constexpr std::optional<DeviceFinish> deviceFinish(std::string_view rawValue) {
    return enumFromName<DeviceFinish>(rawValue);
}

constexpr std::string_view displayName(DeviceFinish f) {
    switch (f) {
        case DeviceFinish::silver: return "Silver";
        case DeviceFinish::cosmicOrange: return "Cosmic Orange";
        case DeviceFinish::deepBlue: return "Deep Blue";
    }
    return {};
}

}  // namespace klipo
