#pragma once

#include "core/composition/CompositionSpec.hpp"

namespace klipo::timelinefixture {

// Six scenes of every layer kind, with transitions (one of 0.01 s), a
// 0.1-s scene, keyframes and a 120-bpm music bed whose first beat lies at
// 0.25 s: what the timeline demo, tests and screenshots show.
CompositionSpec demoComposition();

// `scenes` scenes of `layersPerScene` layers each, every kind in turn, each
// with keyframes, transitions between the scenes and music: the bench's
// long composition.
CompositionSpec longComposition(int scenes, int layersPerScene);

}  // namespace klipo::timelinefixture
