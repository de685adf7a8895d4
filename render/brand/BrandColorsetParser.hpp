#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/theme/RGBAColor.hpp"

namespace klipo {

struct JSONValue;

// The accent colour of an app's asset catalog (AccentColor.colorset).
struct BrandColorsetParser {
    // Contents.json files are small; anything larger is not read.
    static constexpr std::size_t maxContentsBytes = 1 << 20;

    // `under` itself when its extension is "colorset", else the first
    // "AccentColor.colorset" folder below it (exact case, path order); the
    // URL of its Contents.json, which may not exist.
    static std::optional<std::filesystem::path> findAccentColorset(const std::filesystem::path& under);

    // The colour of the first variant without "appearances" (else the first
    // variant); channels as written, unclamped, colour space ignored. None for
    // an unreadable file or one without a variant with components.
    static std::optional<RGBAColor> parseColorset(const std::filesystem::path& url);

    // One channel: a number (over 1: on the 0…255 scale), or a string holding
    // a decimal number or "0x" + hexadecimal (on the 0…255 scale).
    static std::optional<double> component(const JSONValue* value);
    static std::optional<double> component(std::string_view text);
};

}  // namespace klipo
