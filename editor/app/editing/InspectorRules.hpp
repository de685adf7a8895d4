#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/composition/CompositionSpec.hpp"
#include "core/theme/BackgroundFill.hpp"
#include "core/typography/KineticPhases.hpp"

namespace klipo {

// One line naming a layer: its opening words in quotes, or its kind and file.
std::string layerSummary(const CompositionLayer& layer);

// Which section the inspector column shows for a selection, and its header.
struct InspectorSection {
    enum class Kind { general, scene, layer };
    Kind kind = Kind::general;
    std::size_t scene = 0, layer = 0;
    std::string title, subtitle;
    bool closable = false;

    static InspectorSection choose(const CompositionSpec& spec, std::optional<std::int64_t> scene,
                                   std::optional<std::int64_t> layer);
};

// The four background presets of the General section's theme picker.
struct BasicCompositionTheme {
    std::string_view id;
    std::string_view label;
    BackgroundFill background;

    static const std::vector<BasicCompositionTheme>& all();
    static const BasicCompositionTheme* parse(std::string_view id);
};

// The picker's row for a background: a preset's id, or "custom".
std::string selectedTheme(const BackgroundFill& background);

namespace AudioEditing {
// A bed's path set, created (gain 0.7, fade-out 1.5) or removed with the
// section when nothing else is left in it.
void setTrack(CompositionSpec& spec, const std::string& path);
bool muted(const CompositionSpec& spec);
bool hasMusic(const CompositionSpec& spec);
// Un-muting never brings back the gain before the mute.
double unmutedGain(double gain);
std::string trackPath(const CompositionSpec& spec);
double volume(const CompositionSpec& spec);
}  // namespace AudioEditing

// The shortest duration a scene may take: what its transitions and the end
// of its last layer need.
double minimumDuration(const CompositionSpec& spec, std::size_t scene);

struct TextFontChoice {
    std::string id, label;
    bool operator==(const TextFontChoice&) const = default;
};
// The catalog, then the document's fonts by name, then the layer's own.
std::vector<TextFontChoice> fontChoices(const CompositionSpec& spec, const std::optional<std::string>& font);
// Every word with its first letter upper-cased and the rest lower-cased.
std::string capitalizedWords(std::string_view text);

struct LayerCard {
    static const KineticPhase& enterSeed();
    static const KineticPhase& exitSeed();
};

// The phase the editors show and edit: the layer's own, else a seed.
KineticPhase activePhase(const std::optional<KineticPhase>& phase, const KineticPhase& seed);

// Output height in pixels as the text size converts by: at least 1.
double textSizeBase(const CompositionSpec& spec);
// The size field's range in pixels: 0.017 to 0.2 of that height.
std::pair<double, double> textSizeRange(const CompositionSpec& spec);

namespace VideoRectEditing {
// What the X, Y (centre, output pixels), W and H (fractions) fields show.
struct Fields {
    double x, y, width, height;
    bool operator==(const Fields&) const = default;
};
Fields fields(const std::optional<NormalizedRect>& rect, const CompositionOutput& output);
// Both in canvas fractions; neither clamps, the rect may leave the canvas.
NormalizedRect withCenter(std::optional<NormalizedRect> rect, std::optional<double> x, std::optional<double> y);
NormalizedRect withSize(std::optional<NormalizedRect> rect, std::optional<double> width,
                        std::optional<double> height);
}  // namespace VideoRectEditing

namespace DeviceEditing {
// Keeps the screen's kind, and a clip's trims.
void setScreenPath(DeviceContent& device, const std::string& path);
// The catalog frame as a whole mockup; none for an unknown id.
std::optional<DeviceMockup> frameMockup(std::string_view id);
std::string selectedFrame(const DeviceContent& device);
std::vector<std::string> screenExtensions(const DeviceContent& device);
}  // namespace DeviceEditing

namespace FillEditing {
enum class Kind { solid, gradient, image };
Kind kindOf(const BackgroundFill& fill);
// None when the fill already is of that kind: nothing is written then.
std::optional<BackgroundFill> switchKind(const BackgroundFill& fill, Kind kind);
RGBAColor seedColor(const BackgroundFill& fill);
LinearGradient seedGradient(const BackgroundFill& fill);
// A white stop at the last stop's location, then a stable sort by location.
LinearGradient addingStop(LinearGradient gradient);
// None while fewer than 3 stops remain.
std::optional<LinearGradient> removingStop(LinearGradient gradient, std::size_t index);
}  // namespace FillEditing

}  // namespace klipo
