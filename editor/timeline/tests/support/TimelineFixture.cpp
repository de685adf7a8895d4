/*
 * Builds composition specs for the timeline out of small parts: the content makers and track feed
 * layer, layers feed scene, and the two public composition functions gather scenes and add a music
 * bed. Everything is returned by value from fixed inputs, so each call gives an equal, independent
 * spec that the caller may change.
 */
#include "editor/timeline/tests/support/TimelineFixture.hpp"

#include <fmt/format.h>

#include "editor/domain/tests/support/EditorTesting.hpp"

namespace klipo::timelinefixture {

// The window is given in seconds from the scene's start, while track times count from the layer's
// own start. A missing duration is stored as missing, not filled in with the scene's length.
CompositionLayer layer(LayerContent content, double fromSec, std::optional<double> durationSec,
                       std::vector<PropertyTrack> tracks) {
    CompositionLayer l;
    l.content = std::move(content);
    l.fromSec = fromSec;
    l.durationSec = durationSec;
    l.tracks = std::move(tracks);
    return l;
}

LayerContent text(std::string value) {
    TextContent content;
    content.text = std::move(value);
    return {content};
}

LayerContent device(std::string screen) {
    DeviceContent content;
    content.screen = ScreenSource::still(std::move(screen));
    return {content};
}

LayerContent image(std::string path) {
    ImageContent content;
    content.path = std::move(path);
    return {content};
}

LayerContent video(std::string path) {
    VideoContent content;
    content.clip.path = std::move(path);
    return {content};
}

LayerContent shape() { return {ShapeContent{}}; }
LayerContent fill() { return {BackgroundFill::solid(RGBAColor(0.1, 0.1, 0.2, 1))}; }

// Each key has the value 1, so tracks of one property differ only in their times. Times are kept
// in the order given, neither sorted nor stripped of duplicates, and an empty list gives a track
// without keys.
PropertyTrack track(AnimProperty property, std::vector<double> times) {
    PropertyTrack t;
    t.property = property;
    for (double time : times) {
        CompositionKeyframe key;
        key.t = time;
        key.value = 1;
        t.keyframes.push_back(key);
    }
    return t;
}

namespace {

CompositionScene scene(std::optional<std::string> id, double durationSec, std::optional<double> transitionSec,
                       std::vector<CompositionLayer> layers) {
    // The id is assigned after the shared helper has built the scene, so nullopt here leaves the
    // scene without one, whatever the helper set.
    CompositionScene s = testing::scene(durationSec, transitionSec, std::move(layers));
    s.id = std::move(id);
    return s;
}

CompositionAudio music(double bpm, double firstBeatSec) {
    CompositionAudio audio;
    MusicBed bed;
    bed.path = "/media/music/launch-bed.m4a";
    bed.bpm = bpm;
    bed.firstBeatSec = firstBeatSec;
    audio.music = bed;
    return audio;
}

}  // namespace

CompositionSpec demoComposition() {
    CompositionSpec spec;
    spec.scenes = {
        scene("intro", 3.0, 0.4,
              {layer(fill(), 0, std::nullopt),
               layer(text("Ship faster with Klipo"), 0.25, 2.25,
                     {track(AnimProperty::opacity, {0, 0.5}), track(AnimProperty::scale, {0.5, 2.25})})}),
        scene(std::nullopt, 4.0, 0.01,
              {layer(device("/media/shots/home-screen.png"), 0, std::nullopt,
                     {track(AnimProperty::y, {0, 1, 2, 3.5}), track(AnimProperty::rotationDeg, {1, 2.8})}),
               layer(video("/media/recordings/2026-12/onboarding-flow.mov"), 0.5, 3.0),
               layer(text("Tap to start"), 1.0, 1.2),
               layer(image("/media/art/badge@3x.png"), 2.0, 1.0, {track(AnimProperty::opacity, {0, 0.3, 1})})}),
        scene("features", 5.0, std::nullopt,
              {layer(video("/media/recordings/feature-tour.mov"), 0, std::nullopt,
                     {track(AnimProperty::scale, {0, 1.5, 3, 4.5})}),
               layer(shape(), 0.5, 1.0),
               layer(text("Every screen of your app, cut to the beat, with captions that land on time"), 1.5,
                     3.0, {track(AnimProperty::x, {0, 1, 2, 3})})}),
        scene("tiny", 0.1, std::nullopt, {layer(fill(), 0, std::nullopt)}),
        scene("outro", 3.5, 0.6,
              {layer(text("Download today"), 0.2, 3.0, {track(AnimProperty::opacity, {0, 0.4, 2.6, 3.0})}),
               layer(image("/media/art/app-store-badge.png"), 1.0, std::nullopt)}),
        scene("end card", 2.0, std::nullopt, {layer(fill(), 0, std::nullopt), layer(text("klipo.app"), 0.3, 1.5)}),
    };
    spec.audio = music(120, 0.25);
    return spec;
}

// Kinds repeat every six layers and start times every five, so a pairing recurs only after 30.
// Layer 9, for example, is a video from 0.8 s lasting 2.2 s, which ends right at the scene's 3 s.
// Counts of zero or less add nothing, though the music is still set.
CompositionSpec longComposition(int scenes, int layersPerScene) {
    CompositionSpec spec;
    for (int s = 0; s < scenes; ++s) {
        std::vector<CompositionLayer> layers;
        for (int l = 0; l < layersPerScene; ++l) {
            const double from = 0.2 * (l % 5);
            // Layers share these times whatever their length: a shape lasts 1 s, so its keys at
            // 1.2 and 1.5 s lie past its window.
            const std::vector<PropertyTrack> tracks = {track(AnimProperty::opacity, {0, 0.3, 1.2}),
                                                       track(AnimProperty::x, {0.6, 1.5})};
            const std::string name = fmt::format("s{}-l{}", s, l);
            switch (l % 6) {
                case 0: layers.push_back(layer(text("Title " + name), from, 2.0, tracks)); break;
                case 1: layers.push_back(layer(device("/media/" + name + ".png"), from, std::nullopt, tracks)); break;
                case 2: layers.push_back(layer(image("/media/" + name + ".png"), from, 1.5, tracks)); break;
                case 3: layers.push_back(layer(video("/media/" + name + ".mov"), from, 2.2, tracks)); break;
                case 4: layers.push_back(layer(shape(), from, 1.0, tracks)); break;
                // A fill spans the whole scene, so it takes neither the staggered start nor the
                // tracks.
                default: layers.push_back(layer(fill(), 0, std::nullopt)); break;
            }
        }
        // Scenes 0, 3, 6 and so on get a transition. Spelling out std::optional gives both arms of
        // the conditional a common type.
        spec.scenes.push_back(scene(fmt::format("scene {}", s), 3.0, s % 3 == 0 ? std::optional(0.5) : std::nullopt,
                                    std::move(layers)));
    }
    spec.audio = music(128, 0.1);
    return spec;
}

}  // namespace klipo::timelinefixture
