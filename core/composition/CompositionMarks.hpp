#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "core/composition/CompositionLint.hpp"
#include "core/composition/CompositionSpec.hpp"
#include "core/timeline/Timeline.hpp"

namespace klipo {

// Turns every mark reference of a composition into seconds against the
// timeline sidecar of the device recording it names, clears the reference,
// and reports each reference it cannot resolve. Never throws.
struct CompositionMarks {
    struct Result {
        CompositionSpec spec;
        std::vector<CompositionLint::Finding> findings;
    };

    // Maps a sidecar path to its timeline, or to nothing.
    using TimelineLoader = std::function<std::optional<Timeline>(const std::filesystem::path&)>;

    // Sidecars are small; a larger file is treated as missing rather than read.
    static constexpr std::size_t maxSidecarBytes = std::size_t{16} << 20;

    // clip.mov → clip.timeline.json in the same folder.
    static std::filesystem::path sidecarURL(const std::filesystem::path& clip);
    static bool containsMarkRefs(const CompositionSpec& spec);
    // Relative clip paths are taken under `assetRoot`. Without a loader the
    // sidecar is read from disk (regular files only, up to maxSidecarBytes);
    // a missing, unreadable or malformed file all read as missing.
    static Result resolve(const CompositionSpec& spec, const std::filesystem::path& assetRoot,
                          const TimelineLoader& loadTimeline = {});
    static std::optional<Timeline> loadTimelineFile(const std::filesystem::path& sidecar);
};

}  // namespace klipo
