/*
 * Turns mark references, which name a labelled step in a screen recording, into plain seconds by
 * looking them up in the timeline sidecar next to the clip. Work goes scene by scene on a copy of
 * the spec: the device layers are gathered, and a resolver picks the device, loads its marks once
 * and finds the time. The order matters, because trim starts come first, then times on a device's
 * own clock, then layer windows and the keyframes of other layers, each step using the results
 * before it. A resolved reference is cleared from the copy, while one that can't be resolved stays
 * as written.
 */
#include "core/composition/CompositionMarks.hpp"

#include <map>
#include <string>
#include <system_error>

#include "core/support/Files.hpp"
#include "core/support/JsonCoding.hpp"
#include "core/support/NumberText.hpp"

namespace klipo {

namespace {

const std::string quote = "\"";
// Written after a mark name, it asks for the moment the step ends instead of the moment it acts.
const std::string endSuffix = "#end";

// Two decimals for the times in messages.
std::string f2(double x) { return NumberText::fixed(x, 2); }

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += items[i];
    }
    return out;
}

// One device layer of the scene being resolved.
struct DeviceEntry {
    // Position in the scene's layer list, through which the layer and its device content are found
    // again when results are written back.
    std::size_t layerIndex = 0;
    std::optional<std::string> id;
    double fromSec = 0;  // as it stood before anything of the scene was resolved
    std::optional<std::string> clipPath;  // none for a still screen
    // The written trim start at first; overwritten once a trimStartMark resolves, because the
    // later steps read it from here and not from the layer.
    double trimStartSec = 0;
    // Label → its events in timeline order; std::map keeps labels in code-point order.
    std::optional<std::map<std::string, std::vector<Timeline::Event>>> marks;
    // Set after the first failed load, and for a still screen too. Later references to the same
    // device then fail quietly, so the cause is reported once instead of at each reference.
    bool sidecarMissing = false;
};

bool keysHaveMarks(const std::vector<CompositionKeyframe>& keys) {
    for (const auto& key : keys)
        if (key.atMark) return true;
    return false;
}

// Looks up marks for the devices of one scene and caches what it loads. It owns the entries but
// keeps only references to the asset root, the loader and the report, so those have to outlive it.
class SceneResolver {
public:
    SceneResolver(std::string scenePath, std::vector<DeviceEntry> entries, const std::filesystem::path& assetRoot,
                  const CompositionMarks::TimelineLoader& loader, CompositionLint::Report& report)
        : scenePath_(std::move(scenePath)), entries_(std::move(entries)), assetRoot_(assetRoot), loader_(loader),
          report_(report) {}

    // Open to changes on purpose: resolve() writes resolved trim starts back into the entries. The
    // list must not grow or shrink, because Resolved refers to entries by index.
    std::vector<DeviceEntry>& entries() { return entries_; }

    struct Resolved {
        std::size_t entry;
        double t;  // seconds on the recording's clock, before the offset
    };

    // Picks the device, loads its marks and finds the time; a failure reports
    // one finding at `path` and gives nothing.
    std::optional<Resolved> resolve(const MarkRef& ref, const std::string& path,
                                    const std::optional<std::string>& defaultClip) {
        // A clip on the reference goes before the default, which callers leave empty where no
        // device is implied.
        const auto entry = deviceIndex(ref, ref.clip ? ref.clip : defaultClip, path);
        if (!entry) return std::nullopt;
        const auto* marks = loadMarks(entries_[*entry], path);
        if (!marks) return std::nullopt;

        // The length is compared first, since subtracting from a shorter name would wrap around.
        // "list#end" asks for the end of "list", while "list" asks for its action time.
        const bool wantsEnd = ref.mark.size() >= endSuffix.size() &&
                              ref.mark.compare(ref.mark.size() - endSuffix.size(), endSuffix.size(), endSuffix) == 0;
        const std::string name = wantsEnd ? ref.mark.substr(0, ref.mark.size() - endSuffix.size()) : ref.mark;
        // The label must match exactly, capitals included; didYouMean then compares without case
        // to suggest a near one.
        const auto group = marks->find(name);
        if (group == marks->end()) {
            std::vector<std::string> labels;
            for (const auto& [label, events] : *marks) labels.push_back(label);
            // Reading clipPath here needs no check: loadMarks returns marks only for an entry that
            // has a clip path.
            report_.err(path,
                        "Mark " + quote + name + quote + " not found in the sidecar for " + quote +
                            *entries_[*entry].clipPath + quote + ". Available marks: " +
                            (labels.empty() ? "none (older recording without labels — re-record)" : joined(labels)) +
                            ".",
                        CompositionLint::didYouMean(name, labels));
            return std::nullopt;
        }
        // Several steps with one label are refused rather than settled by taking the first, and
        // this holds for "#end" references too.
        if (group->second.size() > 1) {
            report_.err(path, "Mark " + quote + name + quote + " is ambiguous — " +
                                  std::to_string(group->second.size()) +
                                  " steps carry it. Give each step a distinct target.label in the FlowSpec.");
            return std::nullopt;
        }
        const auto& event = group->second.front();
        // Prefers the moment the step acted and falls back to the event's own time when no action
        // time was recorded.
        if (!wantsEnd) return Resolved{*entry, event.actionSec.value_or(event.tSec)};
        // An end is never guessed: without one the reference fails instead of falling back to the
        // start of the step.
        if (!event.endSec) {
            report_.err(path, "Mark " + quote + name + quote +
                                  " has no end time — only scripted steps (a `durationSec` scroll) land " + quote +
                                  endSuffix + quote + " marks.");
            return std::nullopt;
        }
        return Resolved{*entry, *event.endSec};
    }

private:
    std::string scenePath_;
    std::vector<DeviceEntry> entries_;
    const std::filesystem::path& assetRoot_;
    const CompositionMarks::TimelineLoader& loader_;
    CompositionLint::Report& report_;

    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const auto& entry : entries_)
            if (entry.id) out.push_back(*entry.id);
        return out;
    }

    // Finds the device a reference means, by id if one is given, otherwise only if the scene has a
    // single device.
    std::optional<std::size_t> deviceIndex(const MarkRef& ref, const std::optional<std::string>& clip,
                                           const std::string& path) {
        if (clip) {
            // The first match in layer order wins when ids repeat. A device without an id never
            // matches, because `clip` holds a value here.
            for (std::size_t e = 0; e < entries_.size(); ++e)
                if (entries_[e].id == clip) return e;
            std::string message = "Mark " + quote + ref.mark + quote + " references clip " + quote + *clip + quote +
                                  ", but " + scenePath_ + " has no device layer with that id";
            if (const auto known = ids(); !known.empty()) message += " (device ids: " + joined(known) + ")";
            report_.err(path, message + ".");
            return std::nullopt;
        }
        // The resolver is built only for scenes that have a device, so a size other than one means
        // two or more.
        if (entries_.size() == 1) return 0;
        report_.err(path, scenePath_ + " has " + std::to_string(entries_.size()) + " device layers — set " + quote +
                              "clip" + quote + " on the mark reference to pick one (device ids: " + joined(ids()) +
                              ").");
        return std::nullopt;
    }

    // Gives the device's marks by label, or null when they can't be had. The first call reads the
    // sidecar and the result is kept in the entry, so the returned pointer stays valid while the
    // entries do. The cache belongs to the device: two devices playing the same clip each load it.
    const std::map<std::string, std::vector<Timeline::Event>>* loadMarks(DeviceEntry& entry, const std::string& path) {
        if (entry.marks) return &*entry.marks;
        if (entry.sidecarMissing) return nullptr;
        if (!entry.clipPath) {
            entry.sidecarMissing = true;
            report_.err(path, "Mark references need a VIDEO device screen — the device layer plays a still, which "
                              "has no timeline sidecar.");
            return nullptr;
        }
        const std::string& clipPath = *entry.clipPath;
        // A path that starts with a slash is used as it stands, others count from the asset root.
        // The test for empty comes first because front() on an empty string is undefined.
        const std::filesystem::path clip =
            !clipPath.empty() && clipPath.front() == '/' ? std::filesystem::path(clipPath) : assetRoot_ / clipPath;
        const auto sidecar = CompositionMarks::sidecarURL(clip);
        // A loader passed in replaces the disk; without one the sidecar file is read directly.
        const auto timeline = loader_ ? loader_(sidecar) : CompositionMarks::loadTimelineFile(sidecar);
        if (!timeline) {
            entry.sidecarMissing = true;
            report_.err(path,
                        "No timeline sidecar for " + quote + clipPath + quote + " — expected " +
                            sidecar.filename().string() +
                            " next to the clip (klipo run writes it; the .klipocomp bundler copies it).",
                        "Re-copy the recording together with its .timeline.json, or drop the mark references.");
            return nullptr;
        }
        // Created before the loop, so a sidecar without labels still leaves an empty map behind.
        // It counts as loaded, isn't read again, and its lookups fail with "none" as the available
        // marks.
        auto& marks = entry.marks.emplace();
        // Events without a label can't be referenced and are left out. Repeated labels pile up in
        // one list, which is how resolve() notices an ambiguous mark.
        for (const auto& event : timeline->events)
            if (event.label) marks[*event.label].push_back(event);
        return &marks;
    }
};

}  // namespace

std::filesystem::path CompositionMarks::sidecarURL(const std::filesystem::path& clip) {
    auto sidecar = clip;
    // Swaps only the last extension: "take.mp4" becomes "take.timeline.json" and "take.v2.mp4"
    // becomes "take.v2.timeline.json". A clip without an extension gets it appended.
    sidecar.replace_extension(".timeline.json");
    return sidecar;
}

// Reads and decodes one sidecar. An exception from either step becomes "none", so a damaged file
// is treated by the resolver just like an absent one.
std::optional<Timeline> CompositionMarks::loadTimelineFile(const std::filesystem::path& sidecar) {
    try {
        return decode<Timeline>(readFile(sidecar, maxSidecarBytes));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Tells whether resolving has anything to do, stopping at the first reference found. It looks in
// the same places that resolve() rewrites, so a new field that can hold a mark has to be added to
// both.
bool CompositionMarks::containsMarkRefs(const CompositionSpec& spec) {
    for (const auto& scene : spec.scenes) {
        for (const auto& layer : scene.layers) {
            if (layer.fromMark || layer.toMark) return true;
            for (const auto& track : layer.tracks)
                if (keysHaveMarks(track.keyframes)) return true;
            const auto* device = layer.content.asDevice();
            if (!device) continue;
            if (const auto* clip = device->screen.asVideo(); clip && clip->trimStartMark) return true;
            if (keysHaveMarks(device->screenOpacity)) return true;
            if (device->placement)
                for (const auto& key : device->placement->track)
                    if (key.atMark) return true;
        }
    }
    return false;
}

CompositionMarks::Result CompositionMarks::resolve(const CompositionSpec& input,
                                                   const std::filesystem::path& assetRoot,
                                                   const TimelineLoader& loadTimeline) {
    // The input is copied and stays untouched; from here on the work is done on result.spec.
    Result result{input, {}};
    CompositionLint::Report report;

    for (std::size_t i = 0; i < result.spec.scenes.size(); ++i) {
        auto& layers = result.spec.scenes[i].layers;
        const FindingPath P("scenes", i);

        std::vector<DeviceEntry> entries;
        for (std::size_t j = 0; j < layers.size(); ++j) {
            const auto* device = layers[j].content.asDevice();
            if (!device) continue;
            DeviceEntry entry;
            entry.layerIndex = j;
            entry.id = layers[j].id;
            // Taken before windows are resolved, so a device moved by its own fromMark doesn't
            // shift the marks that other layers read from it.
            entry.fromSec = layers[j].fromSec;
            if (const auto* clip = device->screen.asVideo()) {
                entry.clipPath = clip->path;
                entry.trimStartSec = clip->trimStartSec;
            }
            entries.push_back(std::move(entry));
        }
        // Without a device layer nothing can resolve; the lint reports the references.
        if (entries.empty()) continue;

        // The entries move into the resolver, so from here they are reached only through
        // `devices`.
        SceneResolver scene(P, std::move(entries), assetRoot, loadTimeline, report);
        auto& devices = scene.entries();
        // std::get would throw for another kind of content, but entries were made only for layers
        // that hold a device.
        const auto deviceOf = [&](const DeviceEntry& entry) -> DeviceContent& {
            return std::get<DeviceContent>(layers[entry.layerIndex].content.value);
        };

        // Trim starts first: every other device-local time counts from them.
        for (std::size_t e = 0; e < devices.size(); ++e) {
            auto& layer = layers[devices[e].layerIndex];
            auto* clip = std::get_if<VideoClip>(&deviceOf(devices[e]).screen.value);
            if (!clip || !clip->trimStartMark) continue;
            const FindingPath path = P.key("layers", devices[e].layerIndex).key("device.screen.trimStartMark");
            // The device's own id is the default clip. If it has none, the reference resolves only
            // when the scene has a single device.
            const auto resolved = scene.resolve(*clip->trimStartMark, path, layer.id);
            if (!resolved) continue;
            // A mark on another device is a time in another recording and says nothing about where
            // this clip should start. The reference is left in place.
            if (resolved->entry != e) {
                report.err(path, "trimStartMark must reference the SAME device layer's clip.");
                continue;
            }
            // Clamped because a clip can't start before its first frame: a mark at 0.3 s with an
            // offset of -0.5 gives -0.2, which becomes 0.
            const double trim = resolved->t + clip->trimStartMark->offsetSec;
            // Saved before it is overwritten, since the loop below recognises the layers cut from
            // this screen by their still having this start.
            const double written = clip->trimStartSec;
            clip->trimStartSec = trim < 0 ? 0 : trim;
            // Without this copy the steps below would go on counting from the old trim start.
            devices[e].trimStartSec = clip->trimStartSec;
            clip->trimStartMark.reset();
            // Video layers cut from this screen (a choreography's cards) play
            // the same clip from the same written start, and have no key for
            // the mark: they follow the device's resolved start.
            for (auto& other : layers)
                if (auto* video = std::get_if<VideoContent>(&other.content.value);
                    video && video->clip.path == clip->path && video->clip.trimStartSec == written &&
                    !video->clip.trimStartMark)
                    video->clip.trimStartSec = clip->trimStartSec;
        }

        // Times on a device layer's own clock: clip second c is layer second c − T.
        for (auto& entry : devices) {
            auto& layer = layers[entry.layerIndex];
            auto& device = deviceOf(entry);
            // With a trim start of 2 s, a mark at 5 s with an offset of 0.5 falls on layer second
            // 5 + 0.5 - 2 = 3.5.
            const double T = entry.trimStartSec;
            const FindingPath Lp = P.key("layers", entry.layerIndex);
            if (device.placement) {
                auto& track = device.placement->track;
                for (std::size_t k = 0; k < track.size(); ++k) {
                    if (!track[k].atMark) continue;
                    const FindingPath path = Lp.key("device.placement.track", k);
                    const auto resolved = scene.resolve(*track[k].atMark, path, layer.id);
                    if (!resolved) continue;
                    // A copy, because the reset below destroys the reference while the message
                    // still needs its name.
                    const MarkRef ref = *track[k].atMark;
                    track[k].tSec = resolved->t + ref.offsetSec - T;
                    track[k].atMark.reset();
                    // The negative time stays in the spec; the finding tells the author that the
                    // mark lies in the part trimmed away.
                    if (track[k].tSec < 0)
                        report.err(path, "Mark " + quote + ref.mark + quote + " resolves to " + f2(track[k].tSec) +
                                             "s — before the clip's trimStartSec (" + f2(T) + "s).");
                }
            }
            // Same sum for screen opacity and track keyframes. The offset is read from the
            // reference, so the reset has to come last.
            const auto resolveLocal = [&](CompositionKeyframe& key, const std::string& path) {
                if (!key.atMark) return;
                const auto resolved = scene.resolve(*key.atMark, path, layer.id);
                if (!resolved) return;
                key.t = resolved->t + key.atMark->offsetSec - T;
                key.atMark.reset();
            };
            for (std::size_t k = 0; k < device.screenOpacity.size(); ++k)
                resolveLocal(device.screenOpacity[k], Lp.key("device.screenOpacity", k));
            for (std::size_t t = 0; t < layer.tracks.size(); ++t) {
                auto& keys = layer.tracks[t].keyframes;
                for (std::size_t k = 0; k < keys.size(); ++k)
                    resolveLocal(keys[k], Lp.key("tracks", t).key("keyframes", k));
            }
        }

        // Layer windows and the keyframes of other layers, on the scene clock.
        const std::optional<std::string> noClip;
        for (std::size_t j = 0; j < layers.size(); ++j) {
            auto& layer = layers[j];
            const bool isDevice = layer.content.asDevice() != nullptr;
            // A device's keyframes were resolved above on its own clock, so only its window marks
            // are left to do here.
            if (isDevice && !layer.fromMark && !layer.toMark) continue;
            const FindingPath Lp = P.key("layers", j);
            // Scene second of a mark: the device shows clip second trimStartSec at its fromSec.
            const auto sceneTime = [&](const SceneResolver::Resolved& resolved, const MarkRef& ref) {
                // For a device that starts at scene second 1 with a trim start of 2, a mark at 5 s
                // is seen at 1 + (5 - 2) = 4. The offset is added on the recording's side. The
                // device's start is the one kept in its entry, so the result doesn't depend on the
                // order of the layers.
                const auto& D = devices[resolved.entry];
                return D.fromSec + (resolved.t + ref.offsetSec - D.trimStartSec);
            };
            // The start goes before the end, because the duration is measured from the start found
            // here.
            if (layer.fromMark) {
                const FindingPath path = Lp.key("fromMark");
                if (const auto resolved = scene.resolve(*layer.fromMark, path, noClip)) {
                    const MarkRef ref = *layer.fromMark;
                    layer.fromSec = sceneTime(*resolved, ref);
                    layer.fromMark.reset();
                    if (layer.fromSec < 0)
                        report.err(path, "Mark " + quote + ref.mark + quote + " resolves to scene time " +
                                             f2(layer.fromSec) + "s — before the scene starts.");
                }
            }
            if (layer.toMark) {
                const FindingPath path = Lp.key("toMark");
                if (const auto resolved = scene.resolve(*layer.toMark, path, noClip)) {
                    const MarkRef ref = *layer.toMark;
                    const double E = sceneTime(*resolved, ref);
                    // The end is stored as a length: an end at scene second 7.5 and a start at 4
                    // give 3.5. If the start mark failed, the written fromSec is used.
                    layer.durationSec = E - layer.fromSec;
                    layer.toMark.reset();
                    // The length is stored even when it is zero or negative, and the finding at
                    // toMark says why the layer has no time to show.
                    if (*layer.durationSec <= 0)
                        report.err(path, "Mark " + quote + ref.mark + quote + " resolves to " + f2(E) +
                                             "s — at or before the layer's start (" + f2(layer.fromSec) + "s).");
                }
            }
            if (isDevice) continue;
            for (std::size_t m = 0; m < layer.tracks.size(); ++m) {
                auto& keys = layer.tracks[m].keyframes;
                for (std::size_t k = 0; k < keys.size(); ++k) {
                    if (!keys[k].atMark) continue;
                    const auto resolved =
                        scene.resolve(*keys[k].atMark, Lp.key("tracks", m).key("keyframes", k), noClip);
                    if (!resolved) continue;
                    // Keyframes count from the layer's start, so the resolved fromSec is taken
                    // off: a mark at scene second 6 on a layer that starts at 4 gives 2. That is
                    // why this runs after the window.
                    keys[k].t = sceneTime(*resolved, *keys[k].atMark) - layer.fromSec;
                    keys[k].atMark.reset();
                }
            }
        }
    }

    // Findings come scene by scene and, within a scene, in the order of the steps above.
    result.findings = std::move(report.findings);
    return result;
}

}  // namespace klipo
