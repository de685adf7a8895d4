#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "core/composition/CompositionSpec.hpp"

namespace klipo {

// The six kinds of layer content, in the order of the layer-kind picker.
enum class ContentKind { text, device, image, video, shape, fill };

struct ContentKinds {
    static constexpr std::array<ContentKind, 6> allCases = {ContentKind::text,  ContentKind::device,
                                                            ContentKind::image, ContentKind::video,
                                                            ContentKind::shape, ContentKind::fill};

    static std::string_view rawValue(ContentKind kind);
    // Exactly the six raw values.
    static std::optional<ContentKind> fromRawValue(std::string_view raw);
    static std::string_view label(ContentKind kind);
    // A symbol name; the design system maps it to its icon font.
    static std::string_view systemImage(ContentKind kind);
    // What a new layer of the kind shows.
    static LayerContent defaultContent(ContentKind kind);
    static ContentKind of(const CompositionLayer& layer);
};

// The editor's scene and layer selection, as authoring edits move it.
struct AuthoringSelection {
    std::optional<std::int64_t> scene;
    std::optional<std::int64_t> layer;

    bool operator==(const AuthoringSelection&) const = default;
};

// Structural edits of a composition. Each returns false, and then has
// touched neither the document nor the selection, when an index is out of
// range or the edit would change nothing by its own rule; true means the
// document was edited (possibly to the same value) and must be marked.
namespace SceneAuthoring {

inline constexpr double newSceneDurationSec = 3.0;
inline constexpr double minSceneDurationSec = 0.1;
// Layer properties a device layer drops when content switches to a device:
// its placement drives offset and scale.
inline constexpr std::array<AnimProperty, 3> deviceDroppedProperties = {AnimProperty::x, AnimProperty::y,
                                                                       AnimProperty::scale};

// The one rule of the scene edits that add, remove, move or shorten scenes,
// applied to the scenes whose outgoing join they changed: a transition
// plays inside both scenes it joins, so one without a next scene, or longer
// than the shorter of the two, is dropped. Indexes out of range are passed over.
void dropTransitionsThatDoNotFit(CompositionSpec& spec, std::initializer_list<std::int64_t> scenes);

// The other rule, for the scene edits that shorten the composition: a cue
// the edit moved from inside the composition to past its new end sounds in no
// export and stops the preview's lint, so it goes. A cue given by beat counts
// at its time on the beat grid. A cue that lay past the end before the edit
// is left for its author, as is every other cue.
void dropCuesPastNewEnd(CompositionSpec& spec, double previousTotalSec);

bool addScene(CompositionSpec& spec, AuthoringSelection& selection);
bool duplicateScene(CompositionSpec& spec, AuthoringSelection& selection, std::int64_t scene);
// The last remaining scene stays. Cues past the new end go (dropCuesPastNewEnd).
bool removeScene(CompositionSpec& spec, AuthoringSelection& selection, std::int64_t scene);
bool moveScene(CompositionSpec& spec, AuthoringSelection& selection, std::int64_t from, std::int64_t to);
// True for every valid index, also when nothing changes.
bool setSceneBackgroundOverride(CompositionSpec& spec, std::int64_t scene, bool enabled);

bool addLayer(CompositionSpec& spec, AuthoringSelection& selection, std::int64_t scene, ContentKind kind);
bool duplicateLayer(CompositionSpec& spec, AuthoringSelection& selection, std::int64_t scene, std::int64_t layer);
bool reorderLayer(CompositionSpec& spec, AuthoringSelection& selection, std::int64_t scene, std::int64_t from,
                  std::int64_t to);
bool setLayerContentKind(CompositionSpec& spec, std::int64_t scene, std::int64_t layer, ContentKind kind);

// Sets the scene's length (at least minSceneDurationSec) and scales the
// timeline positions inside it by the same factor; beats, marks, the
// transitions and a device's screen fades keep their values, and a
// transition the new length no longer fits, or a cue past the new end, is
// dropped.
bool setSceneDurationRescaling(CompositionSpec& spec, std::int64_t scene, double durationSec);
// Sets the scene's length as given, rescaling nothing, under the same two
// rules: the scene inspector's Duration.
bool setSceneDuration(CompositionSpec& spec, std::int64_t scene, double durationSec);

// Index checks shared by the authoring edits.
bool hasScene(const CompositionSpec& spec, std::int64_t scene);
bool hasLayer(const CompositionSpec& spec, std::int64_t scene, std::int64_t layer);
CompositionLayer* layerAt(CompositionSpec& spec, std::int64_t scene, std::int64_t layer);
const CompositionLayer* layerAt(const CompositionSpec& spec, std::int64_t scene, std::int64_t layer);

}  // namespace SceneAuthoring

}  // namespace klipo
