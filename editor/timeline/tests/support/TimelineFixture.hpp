#pragma once

#include "core/composition/CompositionSpec.hpp"

namespace klipo::timelinefixture {

// Layers of each kind, with a window and property tracks.
CompositionLayer layer(LayerContent content, double fromSec = 0, std::optional<double> durationSec = std::nullopt,
                       std::vector<PropertyTrack> tracks = {});
LayerContent text(std::string value);
LayerContent device(std::string screen);
LayerContent image(std::string path);
LayerContent video(std::string path);
LayerContent shape();
LayerContent fill();
// Keyframes at `times` (layer-local seconds).
PropertyTrack track(AnimProperty property, std::vector<double> times);

// Six scenes of every layer kind, with transitions (one of 0.01 s), a
// 0.1-s scene, keyframes and a 120-bpm music bed whose first beat lies at
// 0.25 s: what the timeline demo, tests and screenshots show.
CompositionSpec demoComposition();

// `scenes` scenes of `layersPerScene` layers each, every kind in turn, each
// with keyframes, transitions between the scenes and music: the bench's
// long composition.
CompositionSpec longComposition(int scenes, int layersPerScene);

}  // namespace klipo::timelinefixture
