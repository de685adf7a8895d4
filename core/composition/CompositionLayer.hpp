#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/composition/LayerContent.hpp"
#include "core/composition/LayerEffect.hpp"
#include "core/composition/MarkRef.hpp"
#include "core/composition/PropertyTrack.hpp"
#include "core/geometry/GeometryTypes.hpp"
#include "core/typography/KineticPhases.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;

// One visual element of a scene, shown from `fromSec` for `durationSec` (to
// the scene's end when none). Times inside the layer (tracks, enter, exit)
// count from the start of that window. Mark and beat bounds are turned into
// seconds by their passes; nothing here clamps or cross-checks.
struct CompositionLayer {
    std::optional<std::string> id;
    double fromSec = 0;  // scene seconds
    std::optional<double> durationSec;
    std::optional<MarkRef> fromMark;
    std::optional<MarkRef> toMark;
    std::optional<double> fromBeat;
    std::optional<double> toBeat;
    PixelPoint position{960, 540};  // centre of the content, output pixels, y down
    double opacity = 1;
    std::optional<KineticPhase> enter;
    std::optional<KineticPhase> exit;
    std::vector<PropertyTrack> tracks;
    std::vector<LayerEffect> effects;
    LayerContent content;

    bool operator==(const CompositionLayer&) const = default;
};

// The layer's keys sit beside the content's "kind" and payload key in one
// object; keys outside that set are ignored and not written back.
void read(const JsonReader& r, CompositionLayer& v);
void write(JsonWriter& w, const CompositionLayer& v);

}  // namespace klipo
