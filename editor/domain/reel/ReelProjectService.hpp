#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/effects/EffectsSpec.hpp"
#include "core/support/ServiceContainer.hpp"
#include "core/timeline/Timeline.hpp"
#include "core/typography/FontCatalog.hpp"
#include "render/export/VideoProbe.hpp"

namespace klipo {

// Where a reel project's recording and documents lie: a ".klipoproj" folder
// with fixed names, or a bare movie with "<stem>.timeline.json" and
// "<stem>.effects.json" beside it.
namespace ReelProjectBundle {

inline constexpr std::string_view pathExtension = "klipoproj";
inline constexpr std::string_view rawVideoName = "raw.mov";
inline constexpr std::string_view timelineName = "timeline.json";
inline constexpr std::string_view effectsName = "effects.json";

std::filesystem::path rawVideoURL(const std::filesystem::path& folder);
std::filesystem::path timelineURL(const std::filesystem::path& folder);
std::filesystem::path effectsURL(const std::filesystem::path& folder);
// The extension exactly (case-sensitive) and an entry named raw.mov inside.
bool isBundle(const std::filesystem::path& url);
// A bare movie's sidecars: its last extension replaced.
std::filesystem::path timelineSidecar(const std::filesystem::path& movie);
std::filesystem::path effectsSidecar(const std::filesystem::path& movie);

}  // namespace ReelProjectBundle

// A project as loading found it on disk.
struct LoadedReelProject {
    std::optional<std::filesystem::path> bundleURL;  // none for a bare movie
    std::filesystem::path rawVideoURL;
    VideoProbe probe;
    double rawDuration = 0;  // seconds
    std::optional<Timeline> timeline;
    EffectsSpec spec;
    std::vector<FontOption> projectFonts;
    double trimStart = 0;  // seconds of the recording where usable footage begins

    bool operator==(const LoadedReelProject&) const = default;
};

class ReelProjectService {
public:
    virtual ~ReelProjectService() = default;
    // A project folder's raw.mov; any other URL unchanged.
    virtual std::filesystem::path rawVideoURL(const std::filesystem::path& url) const = 0;
    // Blocks: probes and reads the recording, so callers run it off the
    // model's thread. Throws the probe's or the media library's Failure.
    virtual LoadedReelProject load(const std::filesystem::path& url) const = 0;
};

// Probes through the video probe service of `services`.
class ReelProjectServiceImpl final : public ReelProjectService {
public:
    // Documents come from outside tools; a larger one counts as unreadable.
    static constexpr std::size_t maxDocumentBytes = 64u << 20;

    explicit ReelProjectServiceImpl(const ServiceContainer& services) : services_(services) {}

    std::filesystem::path rawVideoURL(const std::filesystem::path& url) const override;
    LoadedReelProject load(const std::filesystem::path& url) const override;

    // Just after the opening flash's 60 ms hold and one and a half frames;
    // 0 without a flash. A rate that is not a positive number counts as 60.
    static double trimStart(const VideoProbe& probe);
    // The effects document a project gets when it has none that reads.
    static EffectsSpec authored(const std::optional<Timeline>& timeline, const VideoProbe& probe);

private:
    const ServiceContainer& services_;
};

}  // namespace klipo
