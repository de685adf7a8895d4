/*
 * Resolves a device's placement track for one output size and maps keys and spec to and from JSON.
 * Resolving works on a copy of the track, so the stored keys keep their moves, marks and original
 * times. Named moves are placed first, then a hero rise is fitted to its park, then times are
 * mapped; the fitting step needs the parks' final offsets and scales, so it cannot run earlier.
 */
#include "core/composition/DevicePlacementSpec.hpp"

#include "core/choreography/ChoreographyAuthor.hpp"
#include "core/support/TimeOrder.hpp"
#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

namespace {

using timeorder::atLeast;

// Moves the keys of a hero rise that ends within 0.3 s of an opening park
// onto the park's horizontal position and size, so the phone rises straight
// into its parked place.
void riseIntoOpeningPark(std::vector<DevicePlacementKeyframe>& keys) {
    // Only the first hero rise is looked at; a later one in the same track keeps its own place.
    std::size_t h = 0;
    while (h < keys.size() && keys[h].move != "hero-rise") ++h;
    if (h == keys.size()) return;
    // Keys without a move right after the rise belong to it. The run ends at the first key that
    // has a move, and unless that one is a park nothing changes.
    std::size_t p = h + 1;
    while (p < keys.size() && !keys[p].move) ++p;
    if (p >= keys.size()) return;
    const auto& park = keys[p];
    if (park.move != "park-left" && park.move != "park-right") return;
    // The last key of the rise, which is the hero-rise key itself when no unnamed keys follow it.
    const auto& q = keys[p - 1];
    if (park.tSec - q.tSec > 0.3) return;
    // Both values are taken before the loop, because q is one of the keys the loop changes. With q
    // at scale 0.8 and the park at 0.6 the ratio is 0.75, so an earlier key at 0.4 becomes 0.3 and
    // q lands on 0.6. The vertical offsets stay, which keeps the upward travel.
    double dx = park.offset.x - q.offset.x;
    double ratio = park.scale / atLeast(q.scale, DevicePlacementKeyframe::minScale);
    for (std::size_t i = h; i < p; ++i) {
        keys[i].offset.x += dx;
        keys[i].scale = atLeast(keys[i].scale * ratio, DevicePlacementKeyframe::minScale);
    }
}

}  // namespace

DevicePlacementKeyframe::DevicePlacementKeyframe(double tSec, NormalizedVec2 offset, double scale,
                                                 std::optional<std::string> move, std::optional<MarkRef> atMark)
    : tSec(tSec), offset(offset), scale(atLeast(scale, minScale)), move(std::move(move)), atMark(std::move(atMark)) {}

DevicePlacementSpec::DevicePlacementSpec(std::vector<DevicePlacementKeyframe> track, double responseSec,
                                         double damping)
    : track(std::move(track)), responseSec(atLeast(responseSec, minResponseSec)), damping(damping) {}

std::vector<DevicePlacementKeyframe> DevicePlacementSpec::resolvedTrack(
    double outputWidthPx, double outputHeightPx, const std::function<double(double)>& timeRemap) const {
    std::vector<DevicePlacementKeyframe> keys;
    keys.reserve(track.size());
    for (const auto& key : track) {
        // A free label that is not a phone move gives no value here, so its key keeps its own
        // offset and scale.
        auto named = key.move ? ChoreographyAuthor::phoneMove(*key.move) : std::nullopt;
        if (!named) {
            keys.push_back(key);
            continue;
        }
        auto placement = ChoreographyAuthor::resolvePlacement(*named, outputWidthPx, outputHeightPx);
        // The stored offset and scale are replaced, while the move is kept because the park check
        // in riseIntoOpeningPark compares it.
        keys.emplace_back(key.tSec, placement.offset, placement.scale, key.move);
    }
    riseIntoOpeningPark(keys);  // on the times before mapping
    for (auto& key : keys) {
        if (timeRemap) key.tSec = timeRemap(key.tSec);
        // Keys copied unchanged may carry a scale that was set directly on the field, so the floor
        // is applied again.
        key.scale = atLeast(key.scale, DevicePlacementKeyframe::minScale);
        key.atMark.reset();
    }
    return keys;
}

void read(const JsonReader& r, DevicePlacementKeyframe& v) {
    r.optional("tSec", v.tSec);
    r.optional("offset", v.offset);
    r.optional("scale", v.scale, [](double s) { return atLeast(s, DevicePlacementKeyframe::minScale); });
    r.optional("move", v.move);
    r.optional("atMark", v.atMark);
}

void write(JsonWriter& w, const DevicePlacementKeyframe& v) {
    w.field("tSec", v.tSec);
    w.field("offset", v.offset);
    w.field("scale", v.scale);
    w.field("move", v.move);
    w.field("atMark", v.atMark);
}

void read(const JsonReader& r, DevicePlacementSpec& v) {
    r.optional("track", v.track);
    r.optional("responseSec", v.responseSec,
               [](double s) { return atLeast(s, DevicePlacementSpec::minResponseSec); });
    r.optional("damping", v.damping);
}

void write(JsonWriter& w, const DevicePlacementSpec& v) {
    w.field("track", v.track);
    w.field("responseSec", v.responseSec);
    w.field("damping", v.damping);
}

}  // namespace klipo
