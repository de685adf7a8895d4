#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/composition/CompositionLayer.hpp"
#include "core/theme/BackgroundFill.hpp"
#include "core/theme/TransitionStyle.hpp"
#include "core/theme/TransitionTiming.hpp"
#include "core/typography/TimingCurve.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;

// The overlap from a scene into the next one. A style name outside the eight
// reads as fade.
struct SceneTransition {
    TransitionStyle style = TransitionStyle::fade;
    double durationSec = 0;
    std::optional<double> durationBeats;  // turned into durationSec by the beat pass
    TimingCurve curve = TimingCurve::linear();
    std::optional<TransitionParams> params;

    bool operator==(const SceneTransition&) const = default;
};

struct CompositionScene {
    std::optional<std::string> id;
    double durationSec = 0;
    std::optional<double> durationBeats;  // turned into durationSec by the beat pass
    std::optional<BackgroundFill> background;  // none: the document's background
    std::vector<CompositionLayer> layers;
    std::optional<SceneTransition> transition;  // into the next scene

    // `id` when present (even empty), else "scene-<index>".
    std::string displayName(std::size_t index) const;

    bool operator==(const CompositionScene&) const = default;
};

void read(const JsonReader& r, SceneTransition& v);
void write(JsonWriter& w, const SceneTransition& v);
void read(const JsonReader& r, CompositionScene& v);
void write(JsonWriter& w, const CompositionScene& v);

}  // namespace klipo
