/*
 * Finds the files of a reel project and loads them into one LoadedReelProject. The path may be a
 * bundle folder, with the recording and its documents inside, or a plain movie with the documents
 * as sidecar files next to it. A missing or unreadable timeline is left out, and a missing or
 * unreadable spec is replaced by one authored from the timeline and the probe.
 */
#include "editor/domain/reel/ReelProjectService.hpp"

#include <cmath>
#include <exception>
#include <string>

#include "core/authoring/EffectsAuthor.hpp"
#include "core/camera/MotionSpec.hpp"
#include "core/effects/Background.hpp"
#include "core/effects/EmbeddedFonts.hpp"
#include "core/support/Files.hpp"
#include "core/support/JsonCoding.hpp"
#include "render/media/MediaProbe.hpp"
#include "render/services/RenderServices.hpp"

namespace fs = std::filesystem;

namespace klipo {
namespace {

// A trailing slash would leave the folder's name empty.
fs::path trimmed(const fs::path& url) { return fs::path(withoutTrailingSlashes(url.string())); }

std::optional<fs::path> existing(const fs::path& path) {
    // With the error code, a path that cannot be checked counts as missing and does not throw.
    std::error_code error;
    if (fs::exists(path, error)) return path;
    return std::nullopt;
}

// A document that cannot be read or decoded counts as absent.
template <class T>
std::optional<T> readDocument(const std::optional<fs::path>& path) {
    if (!path) return std::nullopt;
    try {
        return decode<T>(readFile(*path, ReelProjectServiceImpl::maxDocumentBytes));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Replaces the movie's last extension with the document's name: clip.mov and a name of
// effects.json give clip.effects.json.
fs::path sidecar(const fs::path& movie, std::string_view name) {
    fs::path path = trimmed(movie);
    return path.replace_extension(fs::path(std::string(name)));
}

}  // namespace

namespace ReelProjectBundle {

fs::path rawVideoURL(const fs::path& folder) { return trimmed(folder) / rawVideoName; }
fs::path timelineURL(const fs::path& folder) { return trimmed(folder) / timelineName; }
fs::path effectsURL(const fs::path& folder) { return trimmed(folder) / effectsName; }

// The extension alone is not enough; the recording must exist inside. Otherwise load treats the
// path as a movie.
bool isBundle(const fs::path& url) {
    const fs::path folder = trimmed(url);
    if (folder.extension().string() != "." + std::string(pathExtension)) return false;
    return existing(rawVideoURL(folder)).has_value();
}

fs::path timelineSidecar(const fs::path& movie) { return sidecar(movie, timelineName); }
fs::path effectsSidecar(const fs::path& movie) { return sidecar(movie, effectsName); }

}  // namespace ReelProjectBundle

fs::path ReelProjectServiceImpl::rawVideoURL(const fs::path& url) const {
    return ReelProjectBundle::isBundle(url) ? ReelProjectBundle::rawVideoURL(url) : url;
}

double ReelProjectServiceImpl::trimStart(const VideoProbe& probe) {
    if (!probe.syncSeconds) return 0;
    // A frame rate that is zero, negative or not finite would spoil the division, so 60 takes its
    // place. With a sync at 1 s and 30 fps, the trim starts at 1 + 0.06 + 0.05 = 1.11 s.
    const double fps = std::isfinite(probe.fps) && probe.fps > 0 ? probe.fps : 60;
    return (*probe.syncSeconds + 0.06) + 1.5 / fps;
}

EffectsSpec ReelProjectServiceImpl::authored(const std::optional<Timeline>& timeline, const VideoProbe& probe) {
    // Without a timeline, the author gets one with the recording's size and rate but no events.
    const Timeline source = timeline ? *timeline : Timeline{{probe.widthPx, probe.heightPx, probe.fps}, {}};
    return EffectsAuthor::author(source, Background::standard(), MotionSpec::screenStudio(), ReelFormat::deviceNative);
}

LoadedReelProject ReelProjectServiceImpl::load(const fs::path& url) const {
    LoadedReelProject loaded;
    std::optional<fs::path> timelineFile, effectsFile;
    if (ReelProjectBundle::isBundle(url)) {
        loaded.bundleURL = trimmed(url);
        loaded.rawVideoURL = ReelProjectBundle::rawVideoURL(url);
        timelineFile = existing(ReelProjectBundle::timelineURL(url));
        effectsFile = existing(ReelProjectBundle::effectsURL(url));
    } else {
        loaded.rawVideoURL = url;
        timelineFile = existing(ReelProjectBundle::timelineSidecar(url));
        effectsFile = existing(ReelProjectBundle::effectsSidecar(url));
    }

    // The recording is required: an exception from reading it leaves load, unlike one from the
    // documents.
    loaded.probe = services_.resolve(RenderServices::videoProbeService)->probe(loaded.rawVideoURL);
    loaded.rawDuration = MediaProbe::read(loaded.rawVideoURL).durationSec;
    loaded.timeline = readDocument<Timeline>(timelineFile);
    std::optional<EffectsSpec> spec = readDocument<EffectsSpec>(effectsFile);
    // Comes after the probe and the timeline, since authoring uses both.
    loaded.spec = spec ? std::move(*spec) : authored(loaded.timeline, loaded.probe);
    loaded.trimStart = trimStart(loaded.probe);
    // Taken from the final spec, whether it was read or authored.
    loaded.projectFonts = embeddedFonts(loaded.spec);
    return loaded;
}

}  // namespace klipo
