/*
 * Edits the entrance, exit and effects of one layer, addressed by scene and layer index. Each edit
 * first resolves the layer through SceneAuthoring::layerAt and gives up before writing anything if
 * an index is bad, which is what keeps a false result free of side effects. New effects are built
 * by decoding a minimal JSON object, so their defaults live in the reader alone.
 */
#include "core/authoring/LayerAuthoring.hpp"

#include <algorithm>

#include "core/support/JsonCoding.hpp"
#include "core/support/JsonError.hpp"

namespace klipo::LayerAuthoring {

namespace {

// The sign is tested before the cast, since a negative index would turn into a huge unsigned one.
bool hasEffect(const CompositionLayer& layer, std::int64_t effect) {
    return effect >= 0 && static_cast<std::size_t>(effect) < layer.effects.size();
}

}  // namespace

KineticPhase enterPhase(const CompositionSpec& spec, std::int64_t scene, std::int64_t layer) {
    const CompositionLayer* target = SceneAuthoring::layerAt(spec, scene, layer);
    return target && target->enter ? *target->enter : KineticPhase::identity();
}

KineticPhase exitPhase(const CompositionSpec& spec, std::int64_t scene, std::int64_t layer) {
    const CompositionLayer* target = SceneAuthoring::layerAt(spec, scene, layer);
    return target && target->exit ? *target->exit : KineticPhase::identity();
}

// Passing no phase clears the entrance, after which enterPhase reports the identity phase again.
bool setEnterPhase(CompositionSpec& spec, std::int64_t scene, std::int64_t layer, std::optional<KineticPhase> phase) {
    CompositionLayer* target = SceneAuthoring::layerAt(spec, scene, layer);
    if (!target) return false;
    target->enter = std::move(phase);
    return true;
}

bool setExitPhase(CompositionSpec& spec, std::int64_t scene, std::int64_t layer, std::optional<KineticPhase> phase) {
    CompositionLayer* target = SceneAuthoring::layerAt(spec, scene, layer);
    if (!target) return false;
    target->exit = std::move(phase);
    return true;
}

// Built once on the first call; the returned reference stays valid for the rest of the program.
const std::vector<std::string>& effectKinds() {
    static const std::vector<std::string> kinds(LayerEffect::kinds.begin(), LayerEffect::kinds.end());
    return kinds;
}

std::optional<LayerEffect> defaultEffect(std::string_view kind) {
    const auto& kinds = effectKinds();
    // This check also guards the JSON below: kind is pasted in unescaped, so only names from the
    // fixed list may get that far.
    if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) return std::nullopt;
    // Through the reader, so the defaults are the reader's and nothing else's.
    try {
        return decode<LayerEffect>(std::string("{\"kind\":\"") + std::string(kind) + "\"}");
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

bool addEffect(CompositionSpec& spec, std::int64_t scene, std::int64_t layer, std::string_view kind) {
    CompositionLayer* target = SceneAuthoring::layerAt(spec, scene, layer);
    if (!target) return false;
    // The effect is built before the layer is touched, so an unknown kind leaves the list as it
    // was.
    std::optional<LayerEffect> effect = defaultEffect(kind);
    if (!effect) return false;
    target->effects.push_back(std::move(*effect));
    return true;
}

bool removeEffect(CompositionSpec& spec, std::int64_t scene, std::int64_t layer, std::int64_t effect) {
    CompositionLayer* target = SceneAuthoring::layerAt(spec, scene, layer);
    if (!target || !hasEffect(*target, effect)) return false;
    // Later effects move down by one: after removing index 1, the former index 2 is index 1, so
    // indexes held by a caller must be refreshed.
    target->effects.erase(target->effects.begin() + effect);
    return true;
}

bool setEffect(CompositionSpec& spec, std::int64_t scene, std::int64_t layer, std::int64_t effect,
               LayerEffect value) {
    CompositionLayer* target = SceneAuthoring::layerAt(spec, scene, layer);
    if (!target || !hasEffect(*target, effect)) return false;
    // Replaces the whole effect, its kind included, and keeps its place in the list.
    target->effects[static_cast<std::size_t>(effect)] = std::move(value);
    return true;
}

}  // namespace klipo::LayerAuthoring
