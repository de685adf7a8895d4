/*
 * Prepares the live preview of a composition in two stages. ensureCarrier first finds a black clip
 * on disk that is long enough, or writes one under a claim shared between processes, then make
 * lays that clip end to end over the composition's length. make also attaches a single instruction
 * that carries a FrameSourceBox, and adds the sound when there is any. The Built it returns holds
 * the same box, so its methods reach an item that is already playing. The carrier's modification
 * time and a shared file lock decide which old clips may be removed.
 */
#include "render/preview/CompositionPreview.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/support/Failure.hpp"
#include "core/support/Files.hpp"
#include "core/support/HeldFiles.hpp"
#include "render/audio/CompositionAudioMuxer.hpp"
#include "render/composition/CompositionOutputLimits.hpp"
#include "render/media/MediaProbe.hpp"
#include "render/media/SyntheticSource.hpp"
#include "render/preview/CompositionPreviewCompositor.hpp"

namespace klipo {

namespace fs = std::filesystem;

namespace {
// The compositor does not read the carrier's pictures, so a small frame is enough. The 95 s
// minimum lets one file serve compositions up to 95.5 s long, given the tolerance in
// carrierIsLongEnough.
constexpr int carrierWidth = 160;
constexpr int carrierHeight = 90;
constexpr int carrierFps = 30;
constexpr double carrierMinSeconds = 95;
}  // namespace

// This can be const because it changes the shared box and not the Built: every copy of the Built
// sees the new source.
void CompositionPreview::Built::setFrameSource(std::shared_ptr<const CompositionFrameSource> source) const {
    box->setSource(std::move(source));
}

void CompositionPreview::Built::setOnFrameDelivered(std::function<void()> callback) const {
    box->setOnDelivered(std::move(callback));
}

void CompositionPreview::Built::renderLiveFrame(double t, std::function<void(Image)> done,
                                                std::stop_token stop) const {
    box->renderLive(t, std::move(done), std::move(stop));
}

// Both settings are needed: the box's flag decides whether waiting requests merge, the source's
// how its 3D layers draw. The flag stays with the box when another source is installed.
void CompositionPreview::Built::setScrubQuality(bool on) const {
    box->setScrubbing(on);
    box->source()->setScrubQuality(on);
}

// Examples: 24 gives 1/24 s, 60 gives 1/30 s, and 0 or -5 gives 1 s. The lower bound of 1 also
// keeps the denominator from being zero.
MediaTime CompositionPreview::frameDuration(int fps) { return MediaTime{1, std::clamp(fps, 1, 30)}; }

namespace {
// Brings any input into the range a clip can have. NaN and infinity become 0, so for them every
// carrier counts as long enough; a negative length becomes 0 too, and an excessive one becomes
// maxSeconds.
double neededSeconds(double seconds) {
    return std::isfinite(seconds) ? std::clamp(seconds, 0.0, SyntheticSource::maxSeconds) : 0.0;
}
}  // namespace

// The half second absorbs a clip that measures slightly short: for 95 s, a file of 94.6 s passes
// (95.1 >= 95) and one of 94.4 s does not (94.9 < 95).
bool CompositionPreview::carrierIsLongEnough(double carrierSec, double seconds) {
    return carrierSec + 0.5 >= neededSeconds(seconds);
}

// The 5 s of slack let a composition grow a little without needing a new file. 60 s gives max(65,
// 95) = 95, and 120 s gives 125. The cap is applied last, so neither the slack nor the minimum can
// exceed what the writer makes.
double CompositionPreview::carrierLength(double seconds) {
    return std::min(std::max(neededSeconds(seconds) + 5, carrierMinSeconds), SyntheticSource::maxSeconds);
}

// carriersBeside reads the length back out of this name, so the two must change together.
fs::path CompositionPreview::carrierFile(const fs::path& url, std::int64_t lengthSec) {
    return url.parent_path() / fmt::format("{}-{}s{}", url.stem().string(), lengthSec, url.extension().string());
}

namespace {

// The carriers beside `url`, by length (whole seconds), read from their names.
std::map<std::int64_t, fs::path> carriersBeside(const fs::path& url) {
    // The map sorts by length, which is what lets carrierFor take the first match as the shortest.
    std::map<std::int64_t, fs::path> found;
    const std::string prefix = url.stem().string() + "-", suffix = "s" + url.extension().string();
    std::error_code error;
    // The error code keeps a missing or unreadable directory from throwing: the loop ends and
    // whatever was found so far is returned.
    for (fs::directory_iterator it(url.parent_path(), error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // The size test requires at least one character between prefix and suffix. It also keeps
        // the subtraction below from wrapping around on a name where the two would overlap.
        if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
            continue;
        const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        std::int64_t length = 0;
        const auto [last, failed] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
        // The number must fill the whole gap: "95" is accepted, while "95x" stops early and a
        // value too large for 64 bits reports an error. Of two names giving the same length, such
        // as "95" and "095", the one listed first stays.
        if (failed == std::errc() && last == digits.data() + digits.size()) found.emplace(length, it->path());
    }
    return found;
}

// The shortest readable carrier long enough for `seconds`, marked as just
// used: its modification time says when a preview last took it.
std::optional<fs::path> carrierFor(const fs::path& url, double seconds) {
    for (const auto& [length, path] : carriersBeside(url)) {
        // The length in the name is a cheap first filter that avoids opening files that are too
        // short. It is not proof, so the clip's measured duration has to pass the same test before
        // the file is taken and its times are set to now.
        if (!CompositionPreview::carrierIsLongEnough(double(length), seconds)) continue;
        const auto info = MediaProbe::probe(path);
        if (info && CompositionPreview::carrierIsLongEnough(info->durationSec, seconds)) {
            ::utimensat(AT_FDCWD, path.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
            return path;
        }
    }
    return std::nullopt;
}

// Removes the carriers beside `url` past the ones used last, except those a
// preview holds (a shared lock).
void removeOldCarriers(const fs::path& url) {
    std::vector<std::pair<fs::file_time_type, fs::path>> byUse;
    for (const auto& [length, path] : carriersBeside(url)) {
        std::error_code error;
        // A file that another process has just deleted gives an error here and is left out of the
        // count.
        const auto used = fs::last_write_time(path, error);
        if (!error) byUse.emplace_back(used, path);
    }
    if (byUse.size() <= std::size_t(CompositionPreview::keptCarriers)) return;
    // Newest first, so the indexes from keptCarriers on are the least recently used: with five
    // files and three kept, the fourth and fifth are offered for removal.
    std::sort(byUse.begin(), byUse.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = CompositionPreview::keptCarriers; i < byUse.size(); ++i) removeIfStale(byUse[i].second);
}

}  // namespace

fs::path CompositionPreview::ensureCarrier(double seconds, const fs::path& url, std::stop_token stop,
                                           const std::function<void()>& writing,
                                           const std::function<void(const std::string&)>& kept) {
    // The common case ends here, without a claim and without calling `writing`.
    if (auto found = carrierFor(url, seconds)) return *found;
    if (url.has_parent_path()) fs::create_directories(url.parent_path());
    // File names hold whole seconds, so the length is rounded up before it is used for both the
    // name and the clip: 92.3 s needs 97.3 s and becomes 98.
    const auto length = std::int64_t(std::ceil(carrierLength(seconds)));
    const fs::path file = carrierFile(url, length);
    // One writer per length across processes: the others wait for its file
    // rather than write the same clip again.
    const fs::path claimName = url.parent_path() / fmt::format("{}carrier-{}", hiddenFilePrefix, file.filename().string());
    // Shared by the writing and the waiting branch, so that `writing` is called once at most,
    // however many turns the loop takes.
    bool announced = false;
    auto announce = [&] {
        if (!announced && writing) writing();
        announced = true;
    };
    std::string said;
    // Each turn either gets the claim and writes, or waits a little and looks for the other
    // writer's result. If that writer gives up without leaving a clip, a later turn can take the
    // claim and write it here.
    for (;;) {
        std::optional<HeldFile> claim;
        try {
            claim.emplace(HeldFile::create(claimName, true));
        } catch (const fs::filesystem_error& error) {
            // An existing claim file means someone else is ahead and is the one error worth
            // waiting on. Others, such as a missing permission, would come back every turn, so
            // they are passed to the caller.
            if (error.code() != std::errc::file_exists) throw;
        }
        if (claim) {
            // Another process may have written it while it held the claim.
            if (auto found = carrierFor(url, seconds)) return *found;
            announce();
            // The clip is written under the claim's hidden name, which carriersBeside does not
            // match, so no process can pick up a half-written carrier.
            SyntheticSource::blackClip(double(length), carrierWidth, carrierHeight, carrierFps, claim->path(), stop);
            // The commit comes before the clean-up so that the new clip, as the most recently
            // modified, is counted among those kept.
            claim->commitTo(file);
            removeOldCarriers(url);
            return file;
        }
        announce();
        // A writer holding the claim's lock lets go when it is done or dies.
        // Anything else may keep it for good: the person is told what to
        // remove, as an export refused for a kept claim tells.
        if (const std::vector<fs::path> entries = entriesTakingName(claimName);
            kept && !entries.empty() && !heldByLock(claimName)) {
            // Built anew each turn, because the entries in the way can change while waiting;
            // comparing it with `said` keeps the same sentence from being reported five times a
            // second.
            std::string sentence =
                fmt::format("\"{}\" is already being written. If no other preview is writing it, remove {}.",
                            file.filename().string(), quotedList(entries));
            if (sentence != said) kept(sentence);
            said = std::move(sentence);
        }
        // About 200 ms pass between two attempts, split into 20 ms steps so that a stop request is
        // noticed quickly.
        for (int step = 0; step < 10 && !stop.stop_requested(); ++step)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (stop.stop_requested()) throw Failure("The carrier clip was stopped.");
        // Looking for the clip before trying the claim again spares a finished wait from creating
        // a claim of its own.
        if (auto found = carrierFor(url, seconds)) return *found;
    }
}

CompositionPreview::Built CompositionPreview::make(const CompositionSpec& spec, const std::optional<fs::path>& assetRoot,
                                                   const fs::path& carrier,
                                                   std::shared_ptr<Composition3DRendererPool> rendererPool,
                                                   std::shared_ptr<const Device3DLayerFactory> device3D,
                                                   FrameSourceBox::Threads threads) {
    auto source = std::make_shared<const CompositionFrameSource>(spec, assetRoot, std::move(rendererPool),
                                                                 std::move(device3D));
    return make(std::move(source), spec.audio, assetRoot, carrier, std::move(threads));
}

CompositionPreview::Built CompositionPreview::make(std::shared_ptr<const CompositionFrameSource> source,
                                                   const std::optional<CompositionAudio>& audio,
                                                   const std::optional<fs::path>& assetRoot, const fs::path& carrier,
                                                   FrameSourceBox::Threads threads) {
    const double total = source->totalSec();
    // Written as a negated comparison so that NaN is refused as well as zero and negative lengths.
    if (!(total > 0)) throw Failure("The composition is empty (0 seconds).");
    // A source of the document's was checked as it was resolved; others
    // pass the same limits before the player sizes its buffers.
    const CompositionFrameSource::Size size = source->size();
    // Rounding a double outside the 64-bit range has no defined result, so the value is clamped
    // first. NaN and infinity become 0, leaving the limits check to judge them.
    auto side = [](double v) { return std::isfinite(v) ? std::int64_t(std::llround(std::clamp(v, -1e15, 1e15))) : 0; };
    CompositionOutputLimits::check(CompositionOutput{side(size.width), side(size.height), source->fps()});

    // Taken before it is read, so it cannot go between the two.
    auto inUse = std::make_shared<const FileDescriptor>(::open(carrier.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    // The lock belongs to the open descriptor, which Built carries, so it lasts as long as any
    // copy of the Built. LOCK_NB keeps the preview from blocking here, and a file that cannot be
    // opened is left for the probe below to report.
    if (inUse->fd >= 0) ::flock(inUse->fd, LOCK_SH | LOCK_NB);
    auto info = MediaProbe::probe(carrier);
    if (!info) throw Failure("Could not read the preview carrier (" + carrier.string() + ").");
    if (!info->hasVideo) throw Failure("Preview carrier has no video track (" + carrier.string() + ").");
    if (!(info->durationSec > 0)) throw Failure("Preview carrier is empty (" + carrier.string() + ").");
    const MediaTime carrierDuration = MediaTime::fromSeconds(info->durationSec);

    auto composition = std::make_shared<PreviewComposition>();
    const MediaTime target = MediaTime::fromSeconds(total);
    // Repeats the carrier from its start until the composition is covered. With a 95 s carrier and
    // a 200 s composition the pieces are 95, 95 and 10 s; the last is cut so that the track ends
    // exactly at the target.
    for (std::int64_t cursor = 0; cursor < target.value;) {
        std::int64_t chunk = std::min(carrierDuration.value, target.value - cursor);
        composition->insertVideoRange(carrier, MediaTime{0, MediaTime::defaultTimescale},
                                      MediaTime{chunk, MediaTime::defaultTimescale},
                                      MediaTime{cursor, MediaTime::defaultTimescale});
        cursor += chunk;
    }

    // Read before the next line moves the source into the box, after which `source` is empty.
    const int fps = source->fps();
    auto box = std::make_shared<FrameSourceBox>(std::move(source), std::move(threads));

    auto video = std::make_shared<VideoComposition>();
    video->customVideoCompositor = [] { return std::make_shared<CompositionPreviewCompositor>(); };
    video->renderWidth = int(std::lround(size.width));
    video->renderHeight = int(std::lround(size.height));
    video->frameDuration = frameDuration(fps);
    // One instruction spans the whole timeline, so every frame request leads to this box. That is
    // why replacing the box's source changes the picture without rebuilding the composition.
    video->instructions.push_back(std::make_shared<CompositionPreviewInstruction>(
        MediaTimeRange{MediaTime{0, MediaTime::defaultTimescale}, target}, PreviewComposition::videoTrackID, box));

    std::optional<AudioMix> mix;
    if (audio) {
        std::vector<AudioMixInputParameters> params;
        bool inserted = CompositionAudioMuxer::insertAudio(*audio, composition->audio, assetRoot, total, params);
        // Without inserted sound or without parameters the mix stays empty, so the caller can tell
        // that there is nothing to apply.
        if (inserted && !params.empty()) mix = AudioMix{std::move(params)};
    }
    return Built{std::move(composition), std::move(video), std::move(mix), total, std::move(box), std::move(inUse)};
}

}  // namespace klipo
