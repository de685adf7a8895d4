/*
 * Edits the keyframe tracks of one layer, addressed by scene, layer, track and keyframe indexes.
 * Each edit first turns its indexes into a pointer or stops with false, so a refused call leaves
 * the spec untouched. Times are fitted to the layer's window and values to the property's range.
 * Keyframes have to stay sorted by time, because moving one reads its limits from the entries
 * beside it.
 */
#include "core/authoring/TrackAuthoring.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/composition/CompositionMath.hpp"

namespace klipo::TrackAuthoring {

namespace {

// The pointer goes stale as soon as the layer's tracks are added to or erased, so it is looked up
// afresh in each edit.
PropertyTrack* trackAt(CompositionSpec& spec, std::int64_t scene, std::int64_t layer, std::int64_t track) {
    CompositionLayer* target = SceneAuthoring::layerAt(spec, scene, layer);
    if (!target || track < 0 || static_cast<std::size_t>(track) >= target->tracks.size()) return nullptr;
    return &target->tracks[static_cast<std::size_t>(track)];
}

// Takes a null track, which lets callers chain the two lookups and test once.
CompositionKeyframe* keyframeAt(PropertyTrack* track, std::int64_t keyframe) {
    if (!track || keyframe < 0 || static_cast<std::size_t>(keyframe) >= track->keyframes.size()) return nullptr;
    return &track->keyframes[static_cast<std::size_t>(keyframe)];
}

// The comparison is strict: with a key at 1.0, a time of 1.01 collides and 1.03 does not.
bool collides(std::span<const CompositionKeyframe> keyframes, double t) {
    return std::any_of(keyframes.begin(), keyframes.end(),
                       [t](const CompositionKeyframe& k) { return std::abs(k.t - t) < keyframeSpacingSec; });
}

}  // namespace

ValueRange trackValueRange(AnimProperty property) {
    switch (property) {
        case AnimProperty::opacity: return {0, 1};
        case AnimProperty::x:
        case AnimProperty::y: return {-1.2, 1.2};
        case AnimProperty::scale:
        case AnimProperty::scaleX:
        case AnimProperty::scaleY: return {0.05, 3};
        case AnimProperty::rotationDeg:
        case AnimProperty::skewXDeg:
        case AnimProperty::skewYDeg: return {-180, 180};
        case AnimProperty::blur: return {0, 0.25};
    }
    // Reached by a value outside the enum. The empty range would clamp such a property to 0.
    return {0, 0};
}

double trackIdentity(AnimProperty property) { return AnimProperties::restValue(property); }

double layerWindowLength(const CompositionSpec& spec, std::int64_t scene, std::int64_t layer) {
    const CompositionLayer* target = SceneAuthoring::layerAt(spec, scene, layer);
    if (!target) return 0;
    if (target->durationSec) return *target->durationSec;
    // A scene of 5 s and a layer starting at 4.95 leave 0.05 s, which is raised to 0.1. An
    // explicit duration returned above gets no such minimum. The scene index is known to be valid
    // once the layer was found.
    return std::max(spec.scenes[static_cast<std::size_t>(scene)].durationSec - target->fromSec, minOpenWindowSec);
}

bool canAddTrack(const CompositionSpec& spec, std::int64_t scene, std::int64_t layer, AnimProperty property) {
    const CompositionLayer* target = SceneAuthoring::layerAt(spec, scene, layer);
    if (!target) return false;
    // One track per property: a second one for the same property is refused.
    if (std::any_of(target->tracks.begin(), target->tracks.end(),
                    [property](const PropertyTrack& t) { return t.property == property; }))
        return false;
    const DeviceContent* device = target->content.asDevice();
    // A device with a placement cannot take the properties listed in deviceDroppedProperties;
    // other layers can take them.
    if (!device || !device->placement) return true;
    const auto& dropped = SceneAuthoring::deviceDroppedProperties;
    return std::find(dropped.begin(), dropped.end(), property) == dropped.end();
}

bool addTrack(CompositionSpec& spec, std::int64_t scene, std::int64_t layer, AnimProperty property) {
    if (!canAddTrack(spec, scene, layer, property)) return false;
    // Both ends of the new track hold the property's rest value, so the track is flat from 0 to
    // the window's end until a keyframe is edited.
    const double neutral = trackIdentity(property);
    PropertyTrack track;
    track.property = property;
    track.keyframes = {CompositionKeyframe{0, neutral, TimingCurve::linear(), {}, {}},
                       CompositionKeyframe{layerWindowLength(spec, scene, layer), neutral, TimingCurve::linear(), {}, {}}};
    SceneAuthoring::layerAt(spec, scene, layer)->tracks.push_back(std::move(track));
    return true;
}

bool removeTrack(CompositionSpec& spec, std::int64_t scene, std::int64_t layer, std::int64_t track) {
    // Checked before the erase, because an iterator past the end would be undefined behaviour.
    if (!trackAt(spec, scene, layer, track)) return false;
    auto& tracks = SceneAuthoring::layerAt(spec, scene, layer)->tracks;
    tracks.erase(tracks.begin() + track);
    return true;
}

std::optional<double> freeTime(double t, std::span<const CompositionKeyframe> keyframes, double window) {
    const double s = keyframeSpacingSec;
    // A free time is clamped without a second collision test, so callers should pass a time
    // already inside the window, as addKeyframe does.
    if (!collides(keyframes, t)) return std::clamp(t, 0.0, window);
    if (window >= s) {
        // Repeated addition, not k × s: the candidates it reaches are the
        // ones users have been given.
        for (double d = s; d <= window; d += s) {
            // With a key at 1.0, t = 1.01 and a 2 s window, the first step tries 1.03 and takes
            // it. Tests against t skip a candidate that clamping has pushed back onto t itself.
            const double up = std::min(t + d, window);
            if (up > t && !collides(keyframes, up)) return up;
            const double down = std::max(t - d, 0.0);
            if (down < t && !collides(keyframes, down)) return down;
        }
    }
    // Fallback when the stepped search finds nothing: the window's two ends and the keyframes
    // split it into gaps. Sorting comes before the ends are added, which assumes keyframes inside
    // the window.
    std::vector<double> stops;
    stops.reserve(keyframes.size() + 2);
    for (const CompositionKeyframe& k : keyframes) stops.push_back(k.t);
    std::sort(stops.begin(), stops.end());
    stops.insert(stops.begin(), 0.0);
    stops.push_back(window);
    // Below zero so that the first gap is taken even when it is 0 wide. Of equally wide gaps the
    // earliest wins.
    double widest = -1;
    double middle = 0;
    for (std::size_t i = 1; i < stops.size(); ++i) {
        const double gap = stops[i] - stops[i - 1];
        if (gap > widest) {
            widest = gap;
            middle = (stops[i] + stops[i - 1]) / 2;
        }
    }
    // The gap must exceed two spacings, 0.04 s, so that its middle is more than 0.02 s from both
    // sides.
    if (widest > 2 * s) return middle;
    return std::nullopt;
}

bool addKeyframe(CompositionSpec& spec, std::int64_t scene, std::int64_t layer, std::int64_t track, double atT) {
    PropertyTrack* target = trackAt(spec, scene, layer, track);
    if (!target) return false;
    const double window = layerWindowLength(spec, scene, layer);
    const double t0 = std::min(std::max(atT, 0.0), window);
    const std::optional<double> t = freeTime(t0, target->keyframes, window);
    if (!t) return false;
    // The value is sampled from the track before the key is inserted, so the new key lands on the
    // existing curve. A track that gives no sample falls back to the rest value.
    const double value =
        CompositionMath::sample(target->keyframes, *t, AnimProperties::blendsInLogSpace(target->property))
            .value_or(trackIdentity(target->property));
    target->keyframes.push_back(CompositionKeyframe{*t, value, TimingCurve::linear(), {}, {}});
    // The new key was appended at the end, so the order by time is restored here.
    std::stable_sort(target->keyframes.begin(), target->keyframes.end(),
                     [](const CompositionKeyframe& a, const CompositionKeyframe& b) { return a.t < b.t; });
    return true;
}

bool removeKeyframe(CompositionSpec& spec, std::int64_t scene, std::int64_t layer, std::int64_t track,
                    std::int64_t keyframe) {
    PropertyTrack* target = trackAt(spec, scene, layer, track);
    if (!keyframeAt(target, keyframe)) return false;
    // Later keyframes move down by one index, and removing the last one leaves the track in place
    // but empty.
    target->keyframes.erase(target->keyframes.begin() + keyframe);
    return true;
}

bool setKeyframeTime(CompositionSpec& spec, std::int64_t scene, std::int64_t layer, std::int64_t track,
                     std::int64_t keyframe, double toT) {
    PropertyTrack* target = trackAt(spec, scene, layer, track);
    CompositionKeyframe* key = keyframeAt(target, keyframe);
    if (!key) return false;
    const auto i = static_cast<std::size_t>(keyframe);
    const auto& keys = target->keyframes;
    // The limits are the neighbours plus or minus 0.001 s, or the window's ends for the first and
    // last key. Between neighbours at 1.0 and 2.0 a key can go from 1.001 to 1.999, closer than
    // addKeyframe would place it.
    const double lo = i == 0 ? 0.0 : keys[i - 1].t + neighbourGapSec;
    const double hi = i + 1 == keys.size() ? layerWindowLength(spec, scene, layer) : keys[i + 1].t - neighbourGapSec;
    // Neighbours less than two gaps apart leave no room, and the lower limit then wins.
    key->t = hi < lo ? lo : std::min(std::max(toT, lo), hi);
    return true;
}

bool setKeyframeValue(CompositionSpec& spec, std::int64_t scene, std::int64_t layer, std::int64_t track,
                      std::int64_t keyframe, double toValue) {
    PropertyTrack* target = trackAt(spec, scene, layer, track);
    CompositionKeyframe* key = keyframeAt(target, keyframe);
    if (!key) return false;
    const ValueRange range = trackValueRange(target->property);
    // Out-of-range values are clamped, not refused: an opacity of 1.4 is stored as 1 and the call
    // returns true.
    key->value = std::min(std::max(toValue, range.lower), range.upper);
    return true;
}

bool setKeyframeEase(CompositionSpec& spec, std::int64_t scene, std::int64_t layer, std::int64_t track,
                     std::int64_t keyframe, TimingCurve ease) {
    CompositionKeyframe* key = keyframeAt(trackAt(spec, scene, layer, track), keyframe);
    if (!key) return false;
    key->ease = std::move(ease);
    return true;
}

}  // namespace klipo::TrackAuthoring
