/*
 * Builds six multi-phone formations by turning one source device layer into a set of clones with
 * their own pose, placement and depth keys. The builders share one pattern: Inputs combines the
 * preset with the params, a loop over in.n works out the numbers for phone i, makeMotion takes the
 * keys and deviceLayer makes the clone. Key times are written on a fixed axis and handed over
 * together with the real duration, so an edit to a key has to keep the times ascending on that
 * axis. The relay and the tunnel also give each clone its own start, length and opacity track.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/choreography/DeviceChoreographyBuilding.hpp"
#include "core/composition/CompositionLayer.hpp"

namespace klipo::choreography {

namespace {

// One-based: "fan-" with i = 0 gives "fan-1". The number keeps the ids of the clones apart.
std::string numbered(std::string_view word, std::int64_t i) { return std::string(word) + std::to_string(i + 1); }

}  // namespace

// The phones start stacked and turned away, fan out one after the other and
// ease a little inward at the end.
DeviceChoreography fanDeck(const CompositionLayer& source, const DeviceChoreographyParams& params) {
    const Inputs in(DeviceChoreographyPreset::fanDeck, params);
    const double R = 2.8, s = in.s;
    DeviceChoreography out{{}, in.d};
    for (std::int64_t i = 0; i < in.n; ++i) {
        const double u = in.u(i), w = 1 - std::abs(u);
        // The 0.1 cap keeps the keys in order: with eight phones the last delay is at most 0.7, so
        // that phone arrives at 1.88, still before the shared key at 2.15.
        const double delay = double(i) * std::min(params.staggerSec, 0.1);
        const double Ty = s * (-48 * u), Tz = s * 14 * u;
        const double X = params.spread * 0.4 * u, Y = params.intensity * w * (-0.09);
        // w is 1 where u = 0 and 0 where |u| = 1, so the scale runs from 0.45 in the middle of the
        // fan to 0.34 at its edge.
        const double S = 0.34 + 0.11 * w;
        // Each stacked phone is turned 2 degrees less than the one before it: -72, -70, -68 for s
        // = 1.
        const Vector3 stacked{13, s * (2 * double(i) - 72), -5 * s};
        const NormalizedVec2 stackOffset{-0.035 * s, 0.04};
        // Repeating the stacked pose at delay + 0.28 holds the phone until its turn; with the key
        // at 0 alone it would start drifting at once. The equal keys at delay + 1.18 and 2.15 hold
        // the open fan in the same way.
        const std::vector<PoseKey> pose = {{0, stacked},
                                           {delay + 0.28, stacked},
                                           {delay + 0.72, {7, 0.55 * Ty, 0.55 * Tz}},
                                           {delay + 1.18, {4, Ty, Tz}},
                                           {2.15, {4, Ty, Tz}},
                                           {2.8, {8, 0.62 * Ty, 0.62 * Tz}}};
        const std::vector<PlacementKey> placement = {{0, stackOffset, 0.31},
                                                     {delay + 0.28, stackOffset, 0.31},
                                                     {delay + 0.72, {0.42 * X, 0.35 * Y}, 0.78 * S},
                                                     {delay + 1.18, {X, Y}, S},
                                                     {2.15, {X, Y}, S},
                                                     {2.8, {0.88 * X, 0.75 * Y}, 0.96 * S}};
        // Starting depths rise by 0.025 per phone because the stacked phones share one offset and
        // would otherwise share one depth too.
        const std::vector<ScalarKey> depth = {
            {0, 0.24 + 0.025 * double(i)}, {delay + 1.18, 0.48 + 0.28 * w}, {2.8, 0.42 + 0.18 * w}};
        out.layers.push_back(deviceLayer(source, numbered("fan-", i), makeMotion(in.d, pose, placement, depth, R, 24, 0.48)));
    }
    return out;
}

// Evenly spaced phases turning once round an ellipse; the phone at angle 0 is
// in front, largest and nearest.
DeviceChoreography orbitCarousel(const CompositionLayer& source, const DeviceChoreographyParams& params) {
    const Inputs in(DeviceChoreographyPreset::orbitCarousel, params);
    const double R = 4.0;
    DeviceChoreography out{{}, in.d};
    for (std::int64_t i = 0; i < in.n; ++i) {
        std::vector<PoseKey> pose;
        std::vector<PlacementKey> placement;
        std::vector<ScalarKey> depth;
        for (int t = 0; t <= 4; ++t) {
            // Phone i starts i / n of the way round and gains a quarter turn per key, so key 4 is
            // one full turn on from key 0 and the end matches the start. With five phones, phone 1
            // starts at 72 degrees and, for s = 1, ends at 432.
            const double a = 2 * std::numbers::pi * double(i) / double(in.n) + in.s * (std::numbers::pi / 2) * t;
            const double sinA = std::sin(a), cosA = std::cos(a);
            // Maps the cosine from -1..1 to 0..1. At intensity 1 the scale runs from 0.38 at the
            // back to 0.62 in front, and the depth from 0.30 to 0.82.
            const double front = (1 + cosA) / 2;
            pose.push_back({double(t), {5, -38 * sinA, -4 * sinA}});
            placement.push_back({double(t), {0.46 * params.spread * sinA, 0.1 * params.spread * cosA},
                                 0.38 + 0.24 * params.intensity * front});
            depth.push_back({double(t), 0.3 + 0.52 * front});
        }
        out.layers.push_back(deviceLayer(source, numbered("orbit-", i), makeMotion(in.d, pose, placement, depth, R, 24, 0.42)));
    }
    return out;
}

// A lineup whose phones each make one full turn, one after the other, each
// tinted with its colourway.
DeviceChoreography colorwayDomino(const CompositionLayer& source, const DeviceChoreographyParams& params) {
    static const RGBAColor palette[] = {{0.96, 0.45, 0.18, 1.0},
                                        {0.18, 0.52, 0.95, 1.0},
                                        {0.91, 0.40, 0.66, 1.0},
                                        {0.19, 0.72, 0.65, 1.0},
                                        {0.74, 0.68, 0.58, 1.0}};
    const Inputs in(DeviceChoreographyPreset::colorwayDomino, params);
    const double R = 3.2, s = in.s;
    // Intensity 1 gives 0.95. Intensities from 0.3 to 1.6 give 0.74 to 1.13, so the limits matter
    // only for values outside that range.
    const double blur = std::max(std::min(0.65 + 0.3 * params.intensity, 1.4), 0.0);
    // The cap keeps the last flip ending by 2.71, before the final key.
    const double step = std::min(params.staggerSec, 1.6 / double(std::max<std::int64_t>(in.n - 1, 1)));
    DeviceChoreography out{{}, in.d};
    for (std::int64_t i = 0; i < in.n; ++i) {
        const double u = in.u(i);
        // The start of flip i. Five phones with a stagger of 0.14 stay under the cap of 0.4, so
        // the last one starts at 1.11 and is round by 1.67.
        const double b = 0.55 + step * double(i);
        // -8 and 352 are the same heading one full turn apart, with 172 exactly halfway. The last
        // key stays at 352, since a return to -8 would ask for a turn back.
        const std::vector<PoseKey> pose = {{0, {5, -8 * s, 2 * u}},
                                           {b, {5, -8 * s, 2 * u}},
                                           {b + 0.28, {4, 172 * s, 2 * u}},
                                           {b + 0.56, {5, 352 * s, 2 * u}},
                                           {3.2, {5, 352 * s, 2 * u}}};
        const std::vector<PlacementKey> placement = {{0, {0.44 * params.spread * u, 0.03 * std::abs(u)}, 0.40},
                                                     {3.2, {0.44 * params.spread * u, 0}, 0.44}};
        const std::vector<ScalarKey> depth = {{0, 0.42}, {b + 0.28, 0.62}, {b + 0.56, 0.48}, {3.2, 0.48}};
        CompositionLayer clone =
            deviceLayer(source, numbered("domino-", i), makeMotion(in.d, pose, placement, depth, R, 22, blur));
        // Appended, so effects already on the clone stay. The sixth phone starts the palette
        // again.
        clone.effects.push_back(LayerEffect{LayerEffect::Tint{palette[i % 5], 0.1}});
        out.layers.push_back(std::move(clone));
    }
    return out;
}

// One after the other the phones straighten, grow and come forward, then
// fall back to a smaller scale.
DeviceChoreography depthWave(const CompositionLayer& source, const DeviceChoreographyParams& params) {
    const Inputs in(DeviceChoreographyPreset::depthWave, params);
    const double R = 3.6, s = in.s;
    DeviceChoreography out{{}, in.d};
    for (std::int64_t i = 0; i < in.n; ++i) {
        const double u = in.u(i), au = std::abs(u);
        // p is when phone i peaks and q when it is back at rest. The 0.28 cap keeps both inside
        // the axis: an eighth phone peaks at 2.58 at the latest and rests at 3.30, before the
        // final key at 3.6.
        const double p = 0.62 + double(i) * std::min(params.staggerSec, 0.28);
        const double q = p + 0.72;
        const double a = -s * u;
        // The peak offset is slightly smaller than the resting one, so a phone draws in towards
        // the centre as it comes forward.
        const double rest = 0.25 * params.spread * u, peak = 0.23 * params.spread * u;
        const std::vector<PoseKey> pose = {
            {0, {5, 20 * a, 2 * s * u}}, {p, {2, 8 * a, 0}}, {q, {5, 18 * a, s * u}}, {3.6, {5, 18 * a, s * u}}};
        const std::vector<PlacementKey> placement = {{0, {rest, 0.025 * au}, 0.27},
                                                     {p, {peak, -0.025}, 0.36 + 0.04 * params.intensity},
                                                     {q, {rest, 0.015 * au}, 0.30},
                                                     {3.6, {rest, 0.015 * au}, 0.30}};
        const std::vector<ScalarKey> depth = {
            {0, 0.38}, {p, std::min(0.58 + 0.18 * params.intensity, 0.94)}, {q, 0.44}, {3.6, 0.44}};
        out.layers.push_back(deviceLayer(source, numbered("wave-", i), makeMotion(in.d, pose, placement, depth, R, 24, 0.24)));
    }
    return out;
}

// A relay: each device slides in from one side, settles in the centre and
// leaves to the other side as the next one arrives.
DeviceChoreography ecosystemHandoff(const CompositionLayer& source, const DeviceChoreographyParams& params) {
    static constexpr double sizeFactors[] = {0.52, 0.72, 0.58, 0.66};
    const Inputs in(DeviceChoreographyPreset::ecosystemHandoff, params);
    const double s = in.s, d = in.d;
    const double n = double(in.n);
    // L is the stay of one device on the 3.6 axis and step the gap between starts. Three devices
    // get L = 2.1 and step = 0.75, so the last one starts at 1.5 and leaves at 3.6. From six
    // devices on, the floor of 1.2 sets L.
    const double L = std::max(1.75 * 3.6 / n, 1.2);
    const double step = std::max((3.6 - L) / std::max(n - 1, 1.0), 0.48);
    // The same stay in real seconds: with d = 7.2, an L of 2.1 becomes 4.2. The keys below remain
    // on the L axis, so D and L have to be passed together.
    const double D = d * L / 3.6;
    DeviceChoreography out{{}, d};
    double lastEnd = 0;
    for (std::int64_t i = 0; i < in.n; ++i) {
        const double k = sizeFactors[i % 4];
        const std::vector<PoseKey> pose = {
            {0, {7, 32 * s, 3 * s}}, {0.38 * L, {4, -8 * s, 0}}, {0.68 * L, {4, -8 * s, 0}}, {L, {6, -34 * s, -3 * s}}};
        const std::vector<PlacementKey> placement = {{0, {-0.72 * s, 0.05}, 0.7 * k},
                                                     {0.38 * L, {0, 0}, k},
                                                     {0.68 * L, {0, 0}, k},
                                                     {L, {0.72 * s, -0.04}, 0.75 * k}};
        const std::vector<ScalarKey> depth = {{0, 0.32}, {0.38 * L, 0.62}, {0.68 * L, 0.62}, {L, 0.34}};
        CompositionLayer clone =
            deviceLayer(source, numbered("handoff-", i), makeMotion(D, pose, placement, depth, L, 22, 0.48));
        const double offset = d * step * double(i) / 3.6;
        clone.fromSec = source.fromSec + offset;
        clone.durationSec = D;
        clone.tracks = {track(AnimProperty::opacity, {{0, 0}, {0.12 * L, 1}, {0.86 * L, 1}, {L, 0}}, D, L)};
        // Later devices end later, so after the loop this holds the end of the whole relay. The
        // 0.0005 slack in the test below absorbs rounding in sums such as 1.5 + 2.1.
        lastEnd = offset + D;
        out.layers.push_back(std::move(clone));
    }
    // With 2, 7 or 8 devices the 0.48 floor on the step pushes the last
    // segment past d; the formation lasts until that device has left.
    if (lastEnd > d + 0.0005) out.durationSec = lastEnd;
    return out;
}

// Devices launched one after another fly from far back through the camera.
DeviceChoreography infiniteTunnel(const CompositionLayer& source, const DeviceChoreographyParams& params) {
    const Inputs in(DeviceChoreographyPreset::infiniteTunnel, params);
    const double s = in.s, d = in.d, n = double(in.n);
    // A flight lasts 3.3 launch gaps of d / n, which overlaps three or four devices; the floor of
    // 1.4 seconds yields only to a shorter d. Six devices over 3.2 seconds fly for 1.76 each.
    const double L = std::min(std::max(3.3 * d / n, 1.4), d);
    // The last launch is at d - d / n and its flight adds L, so six devices over 3.2 seconds take
    // 2.67 + 1.76 = 4.43.
    DeviceChoreography out{{}, d - d / n + L};
    for (std::int64_t i = 0; i < in.n; ++i) {
        // Neighbours start on opposite sides, cross over to 40% of that offset on the other side,
        // then finish centred.
        const double o = (i % 2 == 1 ? 0.035 : -0.035) * params.spread;
        const std::vector<PoseKey> pose = {
            {0, {2, s * (18 + 5 * double(i % 3)), 0}}, {0.55 * L, {0, 4 * s, 0}}, {L, {0, 0, 0}}};
        const std::vector<PlacementKey> placement = {
            {0, {o, 0}, 0.08}, {0.55 * L, {-0.4 * o, 0}, 0.82}, {L, {0, 0}, 3.2 + 0.45 * params.intensity}};
        const std::vector<ScalarKey> depth = {
            {0, 0.05}, {0.55 * L, 0.62}, {L, std::min(1 + 0.16 * params.intensity, 1.3)}};
        // L is passed as both duration and axis length because these keys are already in real
        // seconds.
        CompositionLayer clone =
            deviceLayer(source, numbered("tunnel-", i), makeMotion(L, pose, placement, depth, L, 20, 0.7));
        clone.fromSec = source.fromSec + double(i) * d / n;
        clone.durationSec = L;
        clone.tracks = {track(AnimProperty::opacity, {{0, 0}, {0.08 * L, 1}, {0.78 * L, 1}, {L, 0}}, L, L)};
        out.layers.push_back(std::move(clone));
    }
    return out;
}

}  // namespace klipo::choreography
