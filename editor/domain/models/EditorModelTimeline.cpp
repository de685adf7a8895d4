/*
 * Lays the composition's scenes and layers out in time, and handles selecting, moving, trimming
 * and deleting them. Layer times are kept in seconds from their scene's start, so selection
 * converts them to composition time before it moves the playhead through seek. Edits check their
 * indices with hasLayer first, then change the spec handed to them by editSpec. A layer without a
 * duration runs to its scene's end, and the trimming and moving code treats that case apart.
 */
#include "core/composition/CompositionTimeline.hpp"
#include "editor/domain/models/CompositionEditorModel.hpp"

namespace klipo {

namespace {

bool validIndex(std::int64_t index, std::size_t count) { return index >= 0 && std::uint64_t(index) < count; }

}  // namespace

// The spans are a snapshot of the spec at the time of the call, so they have to be asked for again
// after an edit.
std::vector<CompositionEditorModel::SceneSpan> CompositionEditorModel::sceneSpans() const {
    const CompositionTimeline timeline(spec_);
    std::vector<SceneSpan> spans;
    const auto count = std::int64_t(spec_.scenes.size());
    auto startOf = [&](std::int64_t i) { return timeline.globalTime(i, 0).value_or(0); };
    for (std::int64_t i = 0; i < count; ++i) {
        // Spans abut: one ends where the next scene begins, inside the overlap.
        const double end = i + 1 < count ? startOf(i + 1) : timeline.totalSec();
        spans.push_back({i, spec_.scenes[std::size_t(i)].displayName(std::size_t(i)), startOf(i), end});
    }
    return spans;
}

std::optional<BeatGrid> CompositionEditorModel::beatGrid() const {
    return spec_.audio ? spec_.audio->beatGrid() : std::nullopt;
}

void CompositionEditorModel::selectScene(std::int64_t index, bool seekToScene) {
    if (!validIndex(index, spec_.scenes.size())) return;
    setSelectedSceneIndex(index);
    // A layer index counts within one scene, so the old one would point at an unrelated layer
    // here.
    setSelectedLayerIndex(std::nullopt);
    if (seekToScene) seek(CompositionTimeline(spec_).globalTime(index, 0).value_or(0) + 0.02);
}

void CompositionEditorModel::selectLayer(std::int64_t scene, std::int64_t layer) {
    if (!validIndex(scene, spec_.scenes.size())) return;
    const CompositionScene& s = spec_.scenes[std::size_t(scene)];
    if (!validIndex(layer, s.layers.size())) return;
    setSelectedSceneIndex(scene);
    setSelectedLayerIndex(layer);

    const CompositionLayer& l = s.layers[std::size_t(layer)];
    // Still in scene time: a layer from 2 lasting 3 ends at 5.
    const double localEnd = l.durationSec ? l.fromSec + *l.durationSec : s.durationSec;
    const CompositionTimeline timeline(spec_);
    const auto start = timeline.globalTime(scene, l.fromSec);
    const auto end = timeline.globalTime(scene, localEnd);
    if (!start || !end) return;
    // A playhead that already shows the layer stays.
    if (currentTime_ >= *start && currentTime_ <= *end - 0.02) return;
    // Lands just after the entrance, but no later than halfway through a short layer. With a 0.5 s
    // entrance, a 4 s layer is shown 0.55 s in and a 0.4 s layer 0.2 s in.
    const double offset = l.enter ? std::min((*end - *start) * 0.5, l.enter->durationSec + 0.05) : 0.05;
    seek(std::min(*start + offset, *end - 0.02));
}

void CompositionEditorModel::clampSelectionToSpec() {
    if (selectedSceneIndex_ && !validIndex(*selectedSceneIndex_, spec_.scenes.size())) {
        setSelectedSceneIndex(spec_.scenes.empty() ? std::nullopt : std::optional<std::int64_t>(0));
        setSelectedLayerIndex(std::nullopt);
    }
    // The scene index must be put right first, because it is used here to reach the layers.
    if (selectedSceneIndex_ && selectedLayerIndex_ &&
        !validIndex(*selectedLayerIndex_, spec_.scenes[std::size_t(*selectedSceneIndex_)].layers.size()))
        setSelectedLayerIndex(std::nullopt);
}

void CompositionEditorModel::moveLayer(std::int64_t scene, std::int64_t layer, double toFromSec) {
    if (!hasLayer(scene, layer)) return;
    editSpec([&](CompositionSpec& spec) {
        CompositionScene& s = spec.scenes[std::size_t(scene)];
        CompositionLayer& l = s.layers[std::size_t(layer)];
        // A layer with a duration keeps it and must fit: 2 s long in a 5 s scene, it starts at 3
        // at the latest. One longer than the scene is held at 0. Without a duration, a later start
        // shortens the layer, so minLayerWindowSec is left over.
        const double latest =
            std::max(l.durationSec ? s.durationSec - *l.durationSec : s.durationSec - minLayerWindowSec, 0.0);
        l.fromSec = std::min(latest, std::max(toFromSec, 0.0));
    });
}

void CompositionEditorModel::setLayerStart(std::int64_t scene, std::int64_t layer, double toSec) {
    if (!hasLayer(scene, layer)) return;
    editSpec([&](CompositionSpec& spec) {
        CompositionScene& s = spec.scenes[std::size_t(scene)];
        CompositionLayer& l = s.layers[std::size_t(layer)];
        // The end stays put while the start moves, so it is worked out before fromSec changes. A
        // layer from 1 lasting 3 ends at 4; with its start moved to 2 it lasts 2. Without a
        // duration nothing more is stored, as the end follows the scene.
        const double end = l.durationSec ? l.fromSec + *l.durationSec : s.durationSec;
        const double start = std::min(end - minLayerWindowSec, std::max(toSec, 0.0));
        l.fromSec = start;
        if (l.durationSec) l.durationSec = end - start;
    });
}

void CompositionEditorModel::setLayerEnd(std::int64_t scene, std::int64_t layer, double toSec) {
    if (!hasLayer(scene, layer)) return;
    editSpec([&](CompositionSpec& spec) {
        CompositionScene& s = spec.scenes[std::size_t(scene)];
        CompositionLayer& l = s.layers[std::size_t(layer)];
        // The end is in scene time and stays at least minLayerWindowSec after the start. In a 5 s
        // scene, a layer from 1 dragged to 3 lasts 2, while one dragged to 4.99 loses its
        // duration.
        const double end = std::max(l.fromSec + minLayerWindowSec, toSec);
        // Close enough to the scene's end, the layer runs to it.
        if (end >= s.durationSec - 0.02)
            l.durationSec.reset();
        else
            l.durationSec = end - l.fromSec;
    });
}

void CompositionEditorModel::deleteLayer(std::int64_t scene, std::int64_t layer) {
    if (!hasLayer(scene, layer)) return;
    editSpec([&](CompositionSpec& spec) {
        auto& layers = spec.scenes[std::size_t(scene)].layers;
        layers.erase(layers.begin() + std::ptrdiff_t(layer));
    });
    // Layers behind the deleted one move down by one, and the selection follows its layer: with 3
    // selected, deleting 1 selects 2. A selection in another scene is left alone.
    if (selectedSceneIndex_ == scene && selectedLayerIndex_) {
        if (*selectedLayerIndex_ == layer)
            setSelectedLayerIndex(std::nullopt);
        else if (*selectedLayerIndex_ > layer)
            setSelectedLayerIndex(*selectedLayerIndex_ - 1);
    }
}

bool CompositionEditorModel::hasLayer(std::int64_t scene, std::int64_t layer) const {
    // The scene is checked first, since the second test reads that scene's layers.
    return validIndex(scene, spec_.scenes.size()) && validIndex(layer, spec_.scenes[std::size_t(scene)].layers.size());
}

std::optional<CompositionLayer> CompositionEditorModel::layerIfPresent(std::int64_t scene, std::int64_t layer) const {
    if (!hasLayer(scene, layer)) return std::nullopt;
    return spec_.scenes[std::size_t(scene)].layers[std::size_t(layer)];
}

// As the timeline places scenes, but nothing clamped: negative lengths and
// overlaps count as they are.
double CompositionEditorModel::sceneStartSec(std::int64_t scene) const {
    double start = 0;
    // An index past the last scene adds up all of them, and a negative one gives 0.
    const auto count = std::min<std::int64_t>(std::max<std::int64_t>(scene, 0), std::int64_t(spec_.scenes.size()));
    for (std::int64_t i = 0; i < count; ++i) {
        const CompositionScene& s = spec_.scenes[std::size_t(i)];
        // A transition pulls the next scene forward by its length: after a 4 s scene with a 1 s
        // transition, the next starts at 3.
        start += s.durationSec - (s.transition ? s.transition->durationSec : 0.0);
    }
    return start;
}

double CompositionEditorModel::layerStartSec(std::int64_t scene, std::int64_t layer) const {
    if (!validIndex(scene, spec_.scenes.size())) return 0;
    const auto& layers = spec_.scenes[std::size_t(scene)].layers;
    // An unknown layer gives the start of its scene.
    return sceneStartSec(scene) + (validIndex(layer, layers.size()) ? layers[std::size_t(layer)].fromSec : 0.0);
}

}  // namespace klipo
