/*
 * Changes the structure of a composition: scenes, their layers, lengths and backgrounds, along
 * with the editor's selection. Edits follow one path: check the indexes, change the lists, repair
 * what the change upset, then move the selection. The repairs are two shared rules, one for
 * transitions that no longer fit and one for cues left past a shorter end. The second compares
 * totals, so its callers must measure the old total before they edit. Content kinds are described
 * by a table that is indexed by the enum's value.
 */
#include "core/authoring/SceneAuthoring.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>

#include "core/composition/CompositionBeats.hpp"
#include "core/composition/CompositionTimeline.hpp"
#include "core/flow/KineticVocabulary.hpp"

namespace klipo {

namespace {

struct KindRow {
    ContentKind kind;
    std::string_view raw;
    std::string_view label;
    std::string_view symbol;
};

// The rows must stay in the order of ContentKind, because row() uses the enum value as the index.
// A row out of place would give a kind another kind's name and symbol.
constexpr KindRow kindRows[] = {
    {ContentKind::text, "text", "Text", "textformat"},
    {ContentKind::device, "device", "Device", "iphone"},
    {ContentKind::image, "image", "Image", "photo"},
    {ContentKind::video, "video", "Video", "film"},
    {ContentKind::shape, "shape", "Shape", "square.on.circle"},
    {ContentKind::fill, "fill", "Fill", "rectangle.fill"},
};

const KindRow& row(ContentKind kind) { return kindRows[static_cast<std::size_t>(kind)]; }

// Removes the element at `from` and inserts it at `target` of the shortened list.
template <class T>
void moveElement(std::vector<T>& list, std::size_t from, std::size_t target) {
    // Moved out first, since erase closes the gap over it. Moving index 0 of A B C D to 2 leaves B
    // C D, then gives B C A D, so target is the element's final index.
    T moved = std::move(list[from]);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(from));
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(target), std::move(moved));
}

// Needs a count of at least 1, or the upper bound falls below the lower, which std::clamp does not
// allow; callers check a valid index first. With 4 elements, 9 becomes 3 and -2 becomes 0.
std::int64_t clampIndex(std::int64_t index, std::size_t count) {
    return std::clamp<std::int64_t>(index, 0, static_cast<std::int64_t>(count) - 1);
}

}  // namespace

std::string_view ContentKinds::rawValue(ContentKind kind) { return row(kind).raw; }

std::optional<ContentKind> ContentKinds::fromRawValue(std::string_view raw) {
    for (const KindRow& r : kindRows)
        if (r.raw == raw) return r.kind;
    return std::nullopt;
}

std::string_view ContentKinds::label(ContentKind kind) { return row(kind).label; }

std::string_view ContentKinds::systemImage(ContentKind kind) { return row(kind).symbol; }

// A text layer starts with placeholder words and the default kinetic preset, and a fill starts as
// black at 0.4 alpha. The other kinds use their type's own defaults.
LayerContent ContentKinds::defaultContent(ContentKind kind) {
    switch (kind) {
        case ContentKind::text: {
            TextContent text;
            text.text = "New text";
            KineticPresetRef preset;
            preset.preset = std::string(KineticVocabulary::defaultPreset);
            text.kinetic.value = preset;
            return {text};
        }
        case ContentKind::device: return {DeviceContent{}};
        case ContentKind::image: return {ImageContent{}};
        case ContentKind::video: return {VideoContent{}};
        case ContentKind::shape: return {ShapeContent{}};
        case ContentKind::fill: return {BackgroundFill::solid(RGBAColor(0, 0, 0, 0.4))};
    }
    return {};
}

// LayerContent's cases are declared in the kinds' order.
ContentKind ContentKinds::of(const CompositionLayer& layer) {
    // A new content type must therefore take the same position in the variant as its kind has in
    // the enum.
    return static_cast<ContentKind>(layer.content.value.index());
}

namespace SceneAuthoring {

bool hasScene(const CompositionSpec& spec, std::int64_t scene) {
    return scene >= 0 && static_cast<std::size_t>(scene) < spec.scenes.size();
}

bool hasLayer(const CompositionSpec& spec, std::int64_t scene, std::int64_t layer) {
    return hasScene(spec, scene) && layer >= 0 &&
           static_cast<std::size_t>(layer) < spec.scenes[static_cast<std::size_t>(scene)].layers.size();
}

// The pointer leads into the scene's layer vector, so adding, removing or moving scenes or layers
// can invalidate it.
CompositionLayer* layerAt(CompositionSpec& spec, std::int64_t scene, std::int64_t layer) {
    if (!hasLayer(spec, scene, layer)) return nullptr;
    return &spec.scenes[static_cast<std::size_t>(scene)].layers[static_cast<std::size_t>(layer)];
}

const CompositionLayer* layerAt(const CompositionSpec& spec, std::int64_t scene, std::int64_t layer) {
    // Casting const away is sound here because the other overload only reads, and the result is
    // const again on return. It keeps the index rule in one place.
    return layerAt(const_cast<CompositionSpec&>(spec), scene, layer);
}

void dropTransitionsThatDoNotFit(CompositionSpec& spec, std::initializer_list<std::int64_t> scenes) {
    for (const std::int64_t index : scenes) {
        if (!hasScene(spec, index)) continue;
        const auto i = static_cast<std::size_t>(index);
        std::optional<SceneTransition>& transition = spec.scenes[i].transition;
        if (!transition) continue;
        // Compared as lint compares, so what stays is what lint accepts.
        if (i + 1 == spec.scenes.size() ||
            std::min(spec.scenes[i].durationSec, spec.scenes[i + 1].durationSec) < transition->durationSec)
            transition.reset();
    }
}

// Call after the edit with the total measured before it. If the total falls from 10 to 7, a cue at
// 8 goes, while cues at 7 and at 12 stay.
void dropCuesPastNewEnd(CompositionSpec& spec, double previousTotalSec) {
    if (!spec.audio || spec.audio->cues.empty()) return;
    const double totalSec = CompositionTimeline(spec).totalSec();
    if (!(totalSec < previousTotalSec)) return;
    const std::optional<BeatGrid> grid = spec.audio->beatGrid();
    std::erase_if(spec.audio->cues, [&](const SoundCue& cue) {
        // A beat position counts only when the bed yields a grid; otherwise the cue's time in
        // seconds decides.
        const double t = cue.atBeat && grid ? CompositionBeats::time(*grid, *cue.atBeat) : cue.atSec;
        // Past the end as lint compares; a NaN time is neither.
        return t > totalSec && t <= previousTotalSec;
    });
}

bool addScene(CompositionSpec& spec, AuthoringSelection& selection) {
    CompositionScene scene;
    scene.durationSec = newSceneDurationSec;
    spec.scenes.push_back(std::move(scene));
    // The former last scene has gained a neighbour, so its join is checked. For the very first
    // scene this index is -1, which is passed over.
    dropTransitionsThatDoNotFit(spec, {static_cast<std::int64_t>(spec.scenes.size()) - 2});
    selection = {static_cast<std::int64_t>(spec.scenes.size()) - 1, std::nullopt};
    return true;
}

bool duplicateScene(CompositionSpec& spec, AuthoringSelection& selection, std::int64_t scene) {
    if (!hasScene(spec, scene)) return false;
    // Copied out before the insert, which may reallocate the vector. The copy gives up its id so
    // that two scenes do not share one, and its transition so that the original's is not repeated
    // after it.
    CompositionScene copy = spec.scenes[static_cast<std::size_t>(scene)];
    copy.id.reset();
    copy.transition.reset();
    spec.scenes.insert(spec.scenes.begin() + scene + 1, std::move(copy));
    dropTransitionsThatDoNotFit(spec, {scene});
    selection = {scene + 1, std::nullopt};
    return true;
}

bool removeScene(CompositionSpec& spec, AuthoringSelection& selection, std::int64_t scene) {
    if (spec.scenes.size() < 2 || !hasScene(spec, scene)) return false;
    // Has to be read before the erase, as the cue rule needs the length the composition had.
    const double totalSec = CompositionTimeline(spec).totalSec();
    spec.scenes.erase(spec.scenes.begin() + scene);
    dropTransitionsThatDoNotFit(spec, {scene - 1});
    dropCuesPastNewEnd(spec, totalSec);
    if (!selection.scene) return true;
    const auto count = static_cast<std::int64_t>(spec.scenes.size());
    // The selection stays on the same scene: with 3 selected, removing 1 makes it 2. If the
    // selected scene itself goes, the one that took its place is selected, or the new last one.
    std::int64_t& selected = *selection.scene;
    if (count == 0)
        selection.scene.reset();
    else if (selected == scene)
        selected = std::min(count - 1, scene);
    else if (selected > scene)
        selected -= 1;
    selection.layer.reset();
    return true;
}

bool moveScene(CompositionSpec& spec, AuthoringSelection& selection, std::int64_t from, std::int64_t to) {
    if (!hasScene(spec, from)) return false;
    // An index past either end means the first or last place, and a move that lands where it began
    // is reported as no edit.
    const std::int64_t target = clampIndex(to, spec.scenes.size());
    if (target == from) return false;
    moveElement(spec.scenes, static_cast<std::size_t>(from), static_cast<std::size_t>(target));
    // The scene that stood before the moved one now joins the one after it,
    // wherever the shift put it; the moved one joins its new neighbours.
    dropTransitionsThatDoNotFit(spec, {from - 1, from, target - 1, target});
    selection = {target, std::nullopt};
    return true;
}

bool setSceneBackgroundOverride(CompositionSpec& spec, std::int64_t scene, bool enabled) {
    if (!hasScene(spec, scene)) return false;
    auto& background = spec.scenes[static_cast<std::size_t>(scene)].background;
    if (!enabled)
        background.reset();
    else if (!background)
        background = spec.background;
    return true;
}

bool addLayer(CompositionSpec& spec, AuthoringSelection& selection, std::int64_t scene, ContentKind kind) {
    if (!hasScene(spec, scene)) return false;
    CompositionLayer layer;
    // Centred on the output: 1080 by 1920 gives 540, 960.
    layer.position = PixelPoint{static_cast<double>(spec.output.widthPx) * 0.5,
                                static_cast<double>(spec.output.heightPx) * 0.5};
    layer.opacity = 1.0;
    layer.content = ContentKinds::defaultContent(kind);
    auto& layers = spec.scenes[static_cast<std::size_t>(scene)].layers;
    layers.push_back(std::move(layer));
    selection = {scene, static_cast<std::int64_t>(layers.size()) - 1};
    return true;
}

bool duplicateLayer(CompositionSpec& spec, AuthoringSelection& selection, std::int64_t scene, std::int64_t layer) {
    const CompositionLayer* source = layerAt(spec, scene, layer);
    if (!source) return false;
    // The copy must be taken before the insert, which can reallocate the list and leave source
    // dangling.
    CompositionLayer copy = *source;
    copy.id.reset();
    auto& layers = spec.scenes[static_cast<std::size_t>(scene)].layers;
    layers.insert(layers.begin() + layer + 1, std::move(copy));
    // Only the layer part of the selection moves here; the scene part keeps its value.
    selection.layer = layer + 1;
    return true;
}

// to is the layer's index after the move, clamped into the list as in moveScene.
bool reorderLayer(CompositionSpec& spec, AuthoringSelection& selection, std::int64_t scene, std::int64_t from,
                  std::int64_t to) {
    if (!hasLayer(spec, scene, from)) return false;
    auto& layers = spec.scenes[static_cast<std::size_t>(scene)].layers;
    const std::int64_t target = clampIndex(to, layers.size());
    if (target == from) return false;
    moveElement(layers, static_cast<std::size_t>(from), static_cast<std::size_t>(target));
    selection.layer = target;
    return true;
}

bool setLayerContentKind(CompositionSpec& spec, std::int64_t scene, std::int64_t layer, ContentKind kind) {
    CompositionLayer* target = layerAt(spec, scene, layer);
    // Choosing the current kind again is refused, which protects the layer's content from being
    // reset to defaults.
    if (!target || ContentKinds::of(*target) == kind) return false;
    target->content = ContentKinds::defaultContent(kind);
    if (kind == ContentKind::device)
        std::erase_if(target->tracks, [](const PropertyTrack& track) {
            return std::find(deviceDroppedProperties.begin(), deviceDroppedProperties.end(), track.property) !=
                   deviceDroppedProperties.end();
        });
    return true;
}

namespace {

template <class Keyframes>
void scaleTimes(Keyframes& keyframes, double factor) {
    for (auto& key : keyframes) key.tSec *= factor;
}

// Expects a positive factor, which keeps keyframes in order. Optional durations that are unset
// stay unset. With f = 2, a layer starting at 0.5 s with a 1 s entrance starts at 1 s and enters
// over 2 s.
void rescaleLayer(CompositionLayer& layer, double f) {
    layer.fromSec *= f;
    if (layer.durationSec) *layer.durationSec *= f;
    if (layer.enter) layer.enter->durationSec *= f;
    if (layer.exit) layer.exit->durationSec *= f;
    for (PropertyTrack& track : layer.tracks)
        for (CompositionKeyframe& key : track.keyframes) key.t *= f;
    if (DeviceContent* device = layer.content.asDevice()) {
        if (device->placement) scaleTimes(device->placement->track, f);
        if (device->scene3D) {
            scaleTimes(device->scene3D->poseTrack, f);
            scaleTimes(device->scene3D->depthTrack, f);
        }
    }
}

}  // namespace

bool setSceneDurationRescaling(CompositionSpec& spec, std::int64_t scene, double durationSec) {
    if (!hasScene(spec, scene)) return false;
    // max() with the bound first turns a NaN request into the bound.
    const double d = std::max(minSceneDurationSec, durationSec);
    CompositionScene& target = spec.scenes[static_cast<std::size_t>(scene)];
    const double old = target.durationSec;
    // An old length near zero would give a useless or infinite factor, so then only the length
    // changes. Going from 4 s to 6 s gives 1.5 and moves a key at 2 s to 3 s.
    if (old > 1e-6 && std::abs(d - old) > 1e-9) {
        const double f = d / old;
        for (CompositionLayer& layer : target.layers) rescaleLayer(layer, f);
    }
    // The length is written last, through the plain setter, so the transition and cue rules run
    // once on the final value.
    return setSceneDuration(spec, scene, d);
}

bool setSceneDuration(CompositionSpec& spec, std::int64_t scene, double durationSec) {
    if (!hasScene(spec, scene)) return false;
    // Measured before the new length is written; afterwards the cue rule could not tell which cues
    // the edit pushed past the end.
    const double totalSec = CompositionTimeline(spec).totalSec();
    spec.scenes[static_cast<std::size_t>(scene)].durationSec = durationSec;
    // The length affects two joins, the one from the previous scene and the one to the next.
    dropTransitionsThatDoNotFit(spec, {scene - 1, scene});
    dropCuesPastNewEnd(spec, totalSec);
    return true;
}

}  // namespace SceneAuthoring

}  // namespace klipo
