/*
 * Spreads cues over audio tracks by a greedy pass in time order. For each cue, add maps its time,
 * finds and probes its file, trims it to the time left, then picks a lane, inserts the clip and
 * records its gain. A cue that fails a step is skipped without stopping the rest. The callers'
 * callbacks decide which file a cue plays and where it falls in the composition.
 */
#include "render/audio/SoundCueLanes.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "core/support/Failure.hpp"
#include "render/assets/ResourceLocator.hpp"
#include "render/media/MediaProbe.hpp"

namespace klipo {

namespace fs = std::filesystem;

namespace {

struct Lane {
    AudioCompositionTrack* track;
    double freeAt;  // composition seconds at which the lane's last clip ends
};

MediaTime minTime(MediaTime a, MediaTime b) { return a.seconds() <= b.seconds() ? a : b; }

}  // namespace

std::optional<fs::path> SoundCueLanes::builtInFile(const SoundCue& cue) {
    auto sound = cue.resolvedSound();
    if (!sound) return std::nullopt;
    return ResourceLocator::find("sounds/" + std::string(rawValue(*sound)) + ".wav");
}

SoundCueLanes::Placed SoundCueLanes::add(const std::vector<SoundCue>& cues, AudioComposition& composition,
                                         double totalSec,
                                         const std::function<std::optional<fs::path>(const SoundCue&)>& fileOf,
                                         const std::function<double(double)>& timeOf,
                                         std::vector<AudioMixInputParameters>& params, const Unreadable& unreadable) {
    Placed placed;
    if (cues.empty() || !(totalSec > 0)) return placed;
    std::vector<SoundCue> sorted;
    for (const auto& c : cues)
        if (!std::isnan(c.atSec)) sorted.push_back(c);  // NaN would break the ordering; it is skipped anyway
    // Stable, so cues at the same moment keep the order they were given in.
    std::stable_sort(sorted.begin(), sorted.end(), [](const SoundCue& a, const SoundCue& b) { return a.atSec < b.atSec; });

    std::vector<Lane> lanes;
    std::map<int, std::size_t> paramsOfTrack;
    std::map<fs::path, std::optional<MediaInfo>> probed;  // cues often repeat one sound
    for (const auto& cue : sorted) {
        // A cue that would not sound anyway is never looked for.
        const double t = timeOf(cue.atSec);
        // Written so that a NaN from timeOf is skipped as well.
        if (!(t >= 0 && t < totalSec)) continue;
        std::optional<fs::path> file = fileOf(cue);
        if (!file) continue;
        // Failures are remembered too, as an empty entry, so a bad file is read and reported once
        // however many cues name it.
        auto known = probed.find(*file);
        if (known == probed.end()) {
            std::optional<MediaInfo> read;
            try {
                read = MediaProbe::read(*file);
                if (!read->hasAudio && unreadable) unreadable(*file, std::nullopt);
            } catch (const Failure& failure) {
                if (unreadable) unreadable(*file, failure.message());
            }
            known = probed.emplace(*file, read).first;
        }
        const std::optional<MediaInfo>& info = known->second;
        if (!info || !info->hasAudio) continue;
        MediaTime at = MediaTime::fromSeconds(t);
        MediaTime room = MediaTime::fromSeconds(totalSec);
        // Subtracts raw time values, which relies on both times having the same timescale.
        room.value -= at.value;
        MediaTime length = minTime(MediaTime::fromSeconds(info->durationSec), room);
        if (!(length.seconds() > 0.001)) continue;

        Lane* lane = nullptr;
        // With cues of 2 s at 1, 2 and 3 s, the second finds the first lane busy until 3 and opens
        // another; the third takes the first lane again, as a lane ending exactly at t counts as
        // free.
        for (auto& l : lanes)
            if (l.freeAt <= t) {
                lane = &l;
                break;
            }
        if (lane) {
            lane->freeAt = t + length.seconds();
        } else {
            AudioCompositionTrack* track = composition.addAudioTrack();
            if (!track) continue;
            lanes.push_back({track, t + length.seconds()});
            lane = &lanes.back();
        }
        try {
            lane->track->insertTimeRange(*file, MediaTime{0, MediaTime::defaultTimescale}, length, at);
        } catch (const Failure&) {
            continue;  // the lane keeps its reservation
        }
        // Entries are made only after a clip went in, so a lane without one adds nothing to
        // params. The map holds indices because push_back can move the elements.
        auto found = paramsOfTrack.find(lane->track->trackID);
        if (found == paramsOfTrack.end()) {
            params.push_back({lane->track->trackID, {}});
            found = paramsOfTrack.emplace(lane->track->trackID, params.size() - 1).first;
        }
        // A negative or NaN gain counts as silence.
        const double gain = cue.gain >= 0 ? cue.gain : 0.0;
        params[found->second].volume.setVolume(float(gain), at);
        placed.any = true;
        if (std::abs(gain - 1) > 1e-6) placed.changesGain = true;
    }
    return placed;
}

}  // namespace klipo
