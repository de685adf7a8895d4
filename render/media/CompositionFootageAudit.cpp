/*
 * Compares how much footage a clip has left after trimming with how long its layer is on screen,
 * and reports a warning where the footage is shorter. It walks the layers of every scene in order,
 * picks out the video clip if there is one, and probes the file for its length. Findings come out
 * in scene and layer order.
 */
#include "render/media/CompositionFootageAudit.hpp"

#include <map>
#include <optional>

#include "core/support/NumberText.hpp"
#include "render/media/MediaProbe.hpp"

namespace klipo {

namespace fs = std::filesystem;

std::vector<CompositionLint::Finding> CompositionFootageAudit::findings(const CompositionSpec& spec, const fs::path& assetRoot) {
    std::vector<CompositionLint::Finding> out;
    std::map<std::string, double> durations;  // by the clip path as written; each file is opened once
    for (std::size_t i = 0; i < spec.scenes.size(); ++i) {
        const CompositionScene& scene = spec.scenes[i];
        for (std::size_t j = 0; j < scene.layers.size(); ++j) {
            const CompositionLayer& layer = scene.layers[j];
            const VideoClip* clip = nullptr;
            const char* kind = nullptr;
            if (const auto* video = std::get_if<VideoContent>(&layer.content.value)) {
                if (video->holdLastFrame) continue;
                clip = &video->clip;
                kind = "video";
            } else if (const auto* device = std::get_if<DeviceContent>(&layer.content.value)) {
                clip = device->screen.asVideo();
                kind = "device screen";
            }
            // Null for layers of other content and for device screens that show no video.
            if (!clip) continue;

            double duration = 0;
            if (auto known = durations.find(clip->path); known != durations.end()) {
                duration = known->second;
            } else {
                // A path starting with "/" is used as it is, others are taken from the asset root.
                // The empty check must come first, as `front()` needs a character.
                fs::path file = !clip->path.empty() && clip->path.front() == '/' ? fs::path(clip->path) : assetRoot / clip->path;
                auto info = MediaProbe::probe(file);
                if (!info) continue;  // not remembered: another layer tries again
                duration = info->durationSec;
                durations.emplace(clip->path, duration);
            }
            // A trim end beyond the file's length does not count. A 10 s clip trimmed from 3 to 8
            // has 5 s usable.
            double end = clip->trimEndSec && *clip->trimEndSec < duration ? *clip->trimEndSec : duration;
            double usable = end - clip->trimStartSec;
            // Without a duration of its own a layer lasts to the end of its scene: from 2 in a 9 s
            // scene gives 7.
            double window = layer.durationSec ? *layer.durationSec : scene.durationSec - layer.fromSec;
            // A shortfall of up to about 0.1 s is let pass. With 5 usable against a window of 7
            // the warning reports a freeze of 2.00s.
            if (!(usable + 0.1 < window)) continue;
            CompositionLint::Finding f;
            f.level = CompositionLint::Level::warning;
            f.path = "scenes[" + std::to_string(i) + "].layers[" + std::to_string(j) + "]";
            f.message = scene.displayName(i) + ": the " + kind + "'s footage ends " + NumberText::fixed(usable, 2) +
                        "s into the layer window but the window runs to " + NumberText::fixed(window, 2) +
                        "s — the last frame freezes for " + NumberText::fixed(window - usable, 2) + "s.";
            f.suggestion =
                "Shorten the scene/window (durationSec/durationBeats) to fit the footage, trim later, or re-record a "
                "longer segment — recordings never stretch.";
            out.push_back(std::move(f));
        }
    }
    return out;
}

}  // namespace klipo
