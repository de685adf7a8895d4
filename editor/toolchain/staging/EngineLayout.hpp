#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klipo {

// What the engine archive may hold: the tool and its two resource bundles,
// nothing else. The unpacker and the privileged installer helper both go by
// these rules, so a file the one refuses the other never sees.
namespace EngineLayout {

inline constexpr std::string_view tool = "klipo";
inline constexpr std::array<std::string_view, 2> bundles = {"Klipo_klipo.bundle",
                                                            "KlipoRender_KlipoRender.bundle"};

// Far above a real engine (tens of megabytes); they only stop an archive that
// would fill the disk or take minutes to walk.
inline constexpr std::uint64_t maxTotalBytes = std::uint64_t{1} << 30;
inline constexpr std::size_t maxEntries = 20000;
inline constexpr std::size_t maxDepth = 32;

bool isTopLevelName(std::string_view name);
bool isBundleName(std::string_view name);

// A name that may stand inside a folder: not empty, not "." or "..", no "/".
bool isPlainName(std::string_view name);

// The components of an archive member's path, or nothing when the member may
// not be unpacked: an absolute path, "..", an empty or "." component, a depth
// over the cap, or a first component other than the tool or a bundle. One
// leading "./" is allowed, as tar writes it; the bare "." entry gives an
// empty list.
std::optional<std::vector<std::string>> memberComponents(std::string_view path);

}  // namespace EngineLayout
}  // namespace klipo
