#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/authoring/SceneAuthoring.hpp"

namespace klipo {

// What the inspector edits inside one layer: its content payload, its
// entrance and exit, its effects. Same contract as SceneAuthoring: false
// means nothing was touched and the document stays unmarked.
namespace LayerAuthoring {

// Calls `edit` on the layer's payload when the indexes are valid and the
// content is of type Payload (one of LayerContent's cases); otherwise the
// closure is not called and the result is false. A content edit marks the
// document whatever happened, so callers may ignore the result.
template <class Payload>
bool updateContent(CompositionSpec& spec, std::int64_t scene, std::int64_t layer,
                   const std::function<void(Payload&)>& edit) {
    CompositionLayer* target = SceneAuthoring::layerAt(spec, scene, layer);
    if (!target) return false;
    Payload* payload = std::get_if<Payload>(&target->content.value);
    if (!payload) return false;
    Payload copy = *payload;
    edit(copy);
    // Stored back by case so an edit that throws leaves the payload whole.
    *payload = std::move(copy);
    return true;
}

// The layer's phase, or the identity phase when it has none.
KineticPhase enterPhase(const CompositionSpec& spec, std::int64_t scene, std::int64_t layer);
KineticPhase exitPhase(const CompositionSpec& spec, std::int64_t scene, std::int64_t layer);
bool setEnterPhase(CompositionSpec& spec, std::int64_t scene, std::int64_t layer, std::optional<KineticPhase> phase);
bool setExitPhase(CompositionSpec& spec, std::int64_t scene, std::int64_t layer, std::optional<KineticPhase> phase);

// LayerEffect::kinds, as names.
const std::vector<std::string>& effectKinds();
// The effect the reader gives for an object naming only the kind; none for
// a kind outside effectKinds (the match is exact and case-sensitive).
std::optional<LayerEffect> defaultEffect(std::string_view kind);
bool addEffect(CompositionSpec& spec, std::int64_t scene, std::int64_t layer, std::string_view kind);
bool removeEffect(CompositionSpec& spec, std::int64_t scene, std::int64_t layer, std::int64_t effect);
// Parameters are stored as given; limits apply where the effect is drawn.
bool setEffect(CompositionSpec& spec, std::int64_t scene, std::int64_t layer, std::int64_t effect,
               LayerEffect value);

}  // namespace LayerAuthoring

}  // namespace klipo
