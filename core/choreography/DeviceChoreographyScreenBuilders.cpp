/*
 * Builds the formations that need more than cloned 3D phones: one sends out cards cut from the
 * phone's screen, the other two use flat phones. The burst makes a phone through deviceLayer and
 * then adds card layers whose content is a cropped video or image. The flat formations work out
 * placement and opacity keys per phone and leave the layer itself to flatDevice. Key times are on
 * an axis of R seconds and are passed with the real duration d. All of them need a source that
 * holds a device, since its content is dereferenced without a test.
 */
#include <algorithm>
#include <cmath>

#include "core/choreography/DeviceChoreographyBuilding.hpp"
#include "core/choreography/SignedZero.hpp"
#include "core/composition/CompositionLayer.hpp"

namespace klipo::choreography {

namespace {

std::string numbered(std::string_view word, std::int64_t i) { return std::string(word) + std::to_string(i + 1); }

// source is the band cut from the screen as x, y, width and height; height is that of the finished
// card as a fraction of the frame. The bands overlap slightly: the first ends at 0.22 and the
// second starts at 0.20.
struct Slice {
    NormalizedRect source;
    double height;
};

// Horizontal bands of the phone's screen, top to bottom.
constexpr Slice slices[] = {{{0, 0, 1, 0.22}, 0.10},
                            {{0, 0.20, 1, 0.30}, 0.135},
                            {{0, 0.47, 1, 0.30}, 0.135},
                            {{0, 0.74, 1, 0.26}, 0.11}};

// A video screen gives a video card and other screens an image card by path. Crop, height and
// corner are the same in both, so a change to the look belongs in both branches.
LayerContent cardContent(const ScreenSource& screen, const Slice& slice) {
    constexpr double corner = 0.075;
    if (const VideoClip* clip = screen.asVideo()) {
        VideoContent video;
        video.clip = *clip;
        // A video payload has no key for the start mark, and the mark pass
        // resolves only device screens: kept here, it would vanish on saving.
        video.clip.trimStartMark.reset();
        video.fit = VideoFit::cover;
        // Centred in the frame: 0.32 + 0.36 / 2 = 0.5 across, and a height of 0.10 spans 0.45 to
        // 0.55 down. The x and y tracks of the card move it from there.
        video.rect = NormalizedRect{0.32, 0.5 - slice.height / 2, 0.36, slice.height};
        video.cornerRadiusFraction = corner;
        video.sourceRect = slice.source;
        video.holdLastFrame = true;
        return LayerContent{std::move(video)};
    }
    ImageContent image;
    image.path = screen.assetPath();
    image.heightFraction = slice.height;
    image.cornerRadiusFraction = corner;
    image.sourceRect = slice.source;
    return LayerContent{std::move(image)};
}

// A flat 2D device: the source's look and timing, a placement spring track
// and an opacity track, no 3D scene and no presets.
CompositionLayer flatDevice(const CompositionLayer& source, std::string_view idSuffix, double d, double R,
                            const std::vector<PlacementKey>& keys, const std::vector<ScalarKey>& opacity,
                            double responseSec, double damping) {
    const DeviceContent& sourceDevice = *source.content.asDevice();
    CompositionLayer layer;
    layer.id = suffixed(source.id, idSuffix);
    layer.fromSec = source.fromSec;
    layer.durationSec = d;
    layer.fromBeat = source.fromBeat;
    layer.toBeat = source.toBeat;
    layer.position = source.position;
    layer.opacity = source.opacity;
    layer.effects = source.effects;
    // This has to come before the local vector named track below, which hides the function of that
    // name for the rest of the body.
    layer.tracks = {track(AnimProperty::opacity, opacity, d, R)};
    // Only these four fields are taken over; copying the whole device would bring the source's
    // motion and preset references along.
    DeviceContent device;
    device.mockup = sourceDevice.mockup;
    device.screen = sourceDevice.screen;
    device.basePaddingPx = sourceDevice.basePaddingPx;
    device.screenOpacity = sourceDevice.screenOpacity;
    std::vector<DevicePlacementKeyframe> track;
    // A product such as -1 * 0.14 * 0 yields -0.0, hence the pass through unsignedZero.
    for (const PlacementKey& key : keys) track.emplace_back(scaledTime(key.t, d, R), unsignedZero(key.offset), key.scale);
    // Key times are scaled to d but the spring response is not, so a longer formation does not get
    // a slower spring.
    device.placement = DevicePlacementSpec(std::move(track), responseSec, damping);
    layer.content.value = std::move(device);
    return layer;
}

}  // namespace

// The phone turns to face the viewer and steps aside while slices of its
// screen float out as cards, hold, and return.
DeviceChoreography uiBurst(const CompositionLayer& source, double outputWidthPx, double outputHeightPx,
                           const DeviceChoreographyParams& params) {
    const Inputs in(DeviceChoreographyPreset::uiBurst, params);
    const double R = 3.2, s = in.s, d = in.d;
    const std::int64_t n = in.n;
    DeviceChoreography out{{}, d};

    const std::vector<PoseKey> pose = {{0, {10, -40 * s, -4 * s}}, {0.72, {4, -12 * s, -s}}, {1.08, {2, 0, 0}},
                                       {2.35, {2, 0, 0}},          {2.75, {5, 14 * s, 2 * s}}, {3.2, {9, 34 * s, 4 * s}}};
    const std::vector<PlacementKey> placement = {{0, {0, 0.03}, 0.42},
                                                 {1.08, {-0.105 * s, 0.04}, 0.40},
                                                 {2.35, {-0.105 * s, 0.04}, 0.40},
                                                 {3.2, {0, 0.03}, 0.42}};
    const std::vector<ScalarKey> depth = {{0, 0.30}, {1.08, 0.68}, {2.35, 0.68}, {3.2, 0.32}};
    // The phone comes in addition to the n cards, so a burst with four cards yields five layers.
    out.layers.push_back(deviceLayer(source, "burst-phone", makeMotion(d, pose, placement, depth, R, 24, 0.28)));

    const ScreenSource& screen = source.content.asDevice()->screen;
    // The cap limits the total stagger to 0.48, so the last card is out by 1.66, well before the
    // cards start back at 2.35. Four cards with a stagger of 0.14 stay under their cap of 0.16.
    const double step = std::min(params.staggerSec, 0.48 / double(std::max<std::int64_t>(n - 1, 1)));
    const double c = std::min(params.spread, 1.15);
    // The cards wait on the side the phone steps to, at its height of 0.04, so they seem to come
    // out of it. X below has the opposite sign.
    const double rest = -0.075 * s;
    const double peakScale = 0.92 + 0.08 * params.intensity;
    for (std::int64_t i = 0; i < n; ++i) {
        const double a = double(i) * step;
        // Spreads the cards evenly from -0.24 to 0.24: four cards get -0.24, -0.08, 0.08 and 0.24.
        // A single card sits at 0 and avoids a division by zero.
        const double v = n > 1 ? 0.48 * double(i) / double(n - 1) - 0.24 : 0.0;
        const double X = s * (0.15 + 0.012 * double(i % 2)) * c;
        const double tilt = i % 2 == 1 ? s * 1.5 : -s * 1.5;

        CompositionLayer card;
        card.id = suffixed(source.id, numbered("burst-card-", i));
        card.fromSec = source.fromSec;
        card.durationSec = d;
        card.position = PixelPoint{outputWidthPx / 2, outputHeightPx / 2};
        card.opacity = source.opacity;
        // A card stays invisible until 0.62 + a and is gone again by 2.72, before it has shrunk
        // back at 2.88. The stagger shifts only the way out; the return is common to all cards.
        card.tracks = {
            track(AnimProperty::opacity, {{0, 0}, {0.62 + a, 0}, {0.98 + a, 1}, {2.42, 1}, {2.72, 0}, {3.2, 0}}, d, R),
            track(AnimProperty::x, {{0, rest}, {0.58, rest}, {1.18 + a, X}, {2.35, X}, {2.88, rest}, {3.2, rest}}, d, R),
            track(AnimProperty::y,
                  {{0, 0.04}, {0.58, 0.04}, {1.18 + a, c * v}, {2.35, c * v}, {2.88, 0.04}, {3.2, 0.04}}, d, R),
            track(AnimProperty::scale,
                  {{0, 0.16}, {0.58, 0.16}, {1.18 + a, peakScale}, {2.35, peakScale}, {2.88, 0.16}, {3.2, 0.16}}, d,
                  R),
            track(AnimProperty::rotationDeg, {{0, 0}, {1.18 + a, tilt}, {2.35, tilt}, {2.88, 0}}, d, R),
        };
        card.effects = {LayerEffect{LayerEffect::Glow{0.14, 0.004}}};
        // With more than four cards the bands repeat, so the fifth shows the top of the screen
        // again.
        card.content = cardContent(screen, slices[i % 4]);
        out.layers.push_back(std::move(card));
    }
    return out;
}

// Flat phones rise from below into a stack whose hero, the middle device,
// stands larger.
DeviceChoreography screenCascade(const CompositionLayer& source, const DeviceChoreographyParams& params) {
    const Inputs in(DeviceChoreographyPreset::screenCascade, params);
    const double R = 2.8, s = in.s, d = in.d;
    const double st = std::min(params.staggerSec, 0.16);
    DeviceChoreography out{{}, d};
    for (std::int64_t i = 0; i < in.n; ++i) {
        const double u = in.u(i), lag = st * double(i);
        // Integer division picks the hero: index 2 for both four and five phones. Its scale
        // settles at 0.58 against 0.46 for the others, then the gap widens to 0.60 against 0.44.
        const double h = i == in.n / 2 ? 1.0 : 0.0;
        const double X = s * 0.14 * params.spread * u, Y = 0.12 * params.spread * u;
        const NormalizedVec2 below{0.08 * s, 0.72};
        const std::vector<PlacementKey> keys = {{0, below, 0.34},
                                                {0.42 + lag, below, 0.34},
                                                {1.12 + lag, {X, Y}, 0.46 + 0.12 * h},
                                                {2.15, {X, Y}, 0.46 + 0.12 * h},
                                                {2.8, {0.82 * X, Y - 0.035}, 0.44 + 0.16 * h}};
        // The fade starts 0.06 before the phone begins to rise and uses the same lag. Phone 3 with
        // a stagger of 0.14 has a lag of 0.42 and is fully visible at 1.14.
        const std::vector<ScalarKey> opacity = {{0, 0}, {0.36 + lag, 0}, {0.72 + lag, 1}, {2.8, 1}};
        out.layers.push_back(flatDevice(source, numbered("cascade-", i), d, R, keys, opacity, 0.46, 0.88));
    }
    return out;
}

// Flat phones spread from the centre into a lineup; the middle one grows and
// stays bright while the outer ones dim.
DeviceChoreography splitFocus(const CompositionLayer& source, const DeviceChoreographyParams& params) {
    const Inputs in(DeviceChoreographyPreset::splitFocus, params);
    const double R = 2.6, s = in.s, d = in.d;
    const double st = std::min(params.staggerSec, 0.12);
    DeviceChoreography out{{}, d};
    for (std::int64_t i = 0; i < in.n; ++i) {
        const double u = in.u(i), lag = st * double(i);
        // The inner limit keeps w from going negative should |u| exceed 1. At intensity 1 a phone
        // with w = 1 grows from 0.62 to 0.72, while one with w = 0 shrinks from 0.45 to 0.42.
        const double w = 1 - std::min(std::abs(u), 1.0);
        const double X = params.spread * s * 0.32 * u, Y = params.spread * 0.035 * std::abs(u);
        const std::vector<PlacementKey> keys = {{0, {0, 0}, 0.52},
                                                {0.42, {0, 0}, 0.52},
                                                {1.18, {X, Y}, 0.45 + 0.17 * w},
                                                {1.82, {X, Y}, 0.45 + 0.17 * w},
                                                {2.6, {1.04 * X, Y}, 0.42 + 0.3 * params.intensity * w}};
        // The lag delays only the fade-in; the phones move in step. Its 0.12 cap has even an
        // eighth phone visible by 1.42, before the dimming starts at 1.82. The final opacity runs
        // from 0.58 at w = 0 to 1 at w = 1.
        const std::vector<ScalarKey> opacity = {
            {0, 0}, {0.18 + lag, 0}, {0.58 + lag, 1}, {1.82, 1}, {2.6, 0.58 + 0.42 * w}};
        out.layers.push_back(flatDevice(source, numbered("split-", i), d, R, keys, opacity, 0.5, 0.92));
    }
    return out;
}

}  // namespace klipo::choreography
