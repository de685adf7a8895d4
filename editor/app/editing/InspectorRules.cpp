/*
 * Turns a composition into what inspector fields show and turns edits back into composition
 * values. Most functions take the spec or one of its parts and return a new value; setTrack and
 * setScreenPath instead change the object they are given. Pairs here depend on each other: a seed
 * stands in for a missing phase, rect, fill or gain, and the edit functions start from the same
 * value the display functions show. Lookups that can fail answer with null, nullopt or a fallback
 * word such as "custom".
 */
#include "editor/app/editing/InspectorRules.hpp"

#include <algorithm>
#include <cctype>

#include "core/support/Text.hpp"
#include "core/theme/DeviceCatalog.hpp"
#include "core/typography/FontCatalog.hpp"
#include "editor/domain/services/PathComponents.hpp"
#include "render/image/PictureFormats.hpp"

namespace klipo {

namespace {

std::string fileName(const std::string& path) { return path.empty() ? std::string() : lastPathComponent(path); }

// A missing, negative or too large index all count as nothing selected, so a selection left over
// from a deleted scene or layer never reaches an element access.
bool inRange(std::optional<std::int64_t> index, std::size_t count) {
    return index && *index >= 0 && static_cast<std::uint64_t>(*index) < count;
}

}  // namespace

// Text is cut by grapheme clusters rather than bytes, so 24 counts visible characters and an
// accented letter or emoji is not split. An empty text layer shows the bare word instead of a pair
// of empty quotes.
std::string layerSummary(const CompositionLayer& layer) {
    const LayerContent& content = layer.content;
    if (const auto* text = content.asText()) {
        if (text->text.empty()) return "text";
        return "\u201C" + Text::graphemePrefix(text->text, 24) + "\u201D";
    }
    if (const auto* device = content.asDevice()) return "device \u2014 " + fileName(device->screen.assetPath());
    if (const auto* image = content.asImage()) return "image \u2014 " + fileName(image->path);
    if (const auto* video = content.asVideo()) return "video \u2014 " + fileName(video->clip.path);
    return std::string(content.kindName());
}

// Falls back one level at a time: a valid layer inside a valid scene gives the layer section, a
// bad layer index gives its scene, and a bad scene index gives General even when a layer index is
// present. With 3 scenes, scene 3 is already out of range. The section's layer index means
// something only when the kind is layer, since it otherwise stays 0.
InspectorSection InspectorSection::choose(const CompositionSpec& spec, std::optional<std::int64_t> scene,
                                          std::optional<std::int64_t> layer) {
    InspectorSection section;
    if (inRange(scene, spec.scenes.size())) {
        const auto si = static_cast<std::size_t>(*scene);
        const CompositionScene& chosen = spec.scenes[si];
        section.scene = si;
        section.closable = true;
        if (inRange(layer, chosen.layers.size())) {
            section.kind = Kind::layer;
            section.layer = static_cast<std::size_t>(*layer);
            section.title = layerSummary(chosen.layers[section.layer]);
            section.subtitle = "Layer \u00B7 Esc for General";
        } else {
            section.kind = Kind::scene;
            section.title = chosen.displayName(si);
            section.subtitle = "Scene \u00B7 Esc for General";
        }
        return section;
    }
    section.title = "General";
    section.subtitle = "Project look and sound";
    return section;
}

// Built once on first use and kept for the life of the program, which is why parse can hand out
// pointers into the list.
const std::vector<BasicCompositionTheme>& BasicCompositionTheme::all() {
    static const std::vector<BasicCompositionTheme> themes = [] {
        auto gradient = [](RGBAColor from, RGBAColor to, double angle) {
            return BackgroundFill::gradient(LinearGradient{{{from, 0}, {to, 1}}, angle});
        };
        return std::vector<BasicCompositionTheme>{
            {"midnight", "Midnight", BackgroundFill::gradient(LinearGradient::standard())},
            {"ocean", "Deep Blue", gradient({0.03, 0.16, 0.31, 1}, {0.01, 0.03, 0.10, 1}, 25)},
            {"sunset", "Warm Sunset", gradient({0.45, 0.10, 0.12, 1}, {0.08, 0.03, 0.10, 1}, 35)},
            {"paper", "Soft Paper", BackgroundFill::solid({0.93, 0.91, 0.86, 1})},
        };
    }();
    return themes;
}

const BasicCompositionTheme* BasicCompositionTheme::parse(std::string_view id) {
    for (const auto& theme : all())
        if (theme.id == id) return &theme;
    return nullptr;
}

// Compares whole backgrounds by value, as the spec stores no theme id. Changing one stop or the
// angle of a preset therefore makes the picker show "custom", and changing it back restores the
// preset's id.
std::string selectedTheme(const BackgroundFill& background) {
    for (const auto& theme : BasicCompositionTheme::all())
        if (theme.background == background) return std::string(theme.id);
    return "custom";
}

namespace AudioEditing {

// Giving an existing bed a new path leaves its other settings alone, so a muted bed stays muted.
// An empty path removes the bed, but the audio section survives while it still holds cues.
void setTrack(CompositionSpec& spec, const std::string& path) {
    if (!path.empty()) {
        if (!spec.audio) spec.audio = CompositionAudio{};
        if (spec.audio->music)
            spec.audio->music->path = path;
        else
            spec.audio->music = MusicBed(path, 0.7, 0, 0, 1.5, std::nullopt, 0);
        return;
    }
    if (!spec.audio) return;
    spec.audio->music.reset();
    if (spec.audio->cues.empty()) spec.audio.reset();
}

bool hasMusic(const CompositionSpec& spec) { return spec.audio && spec.audio->music; }

// Mute is stored as a gain of exactly 0, with no separate flag, so a volume dragged down to 0
// reads as muted too.
bool muted(const CompositionSpec& spec) { return hasMusic(spec) && spec.audio->music->gain == 0; }

// A muted gain of 0 becomes 0.7, while a gain of 0.9 stays 0.9.
double unmutedGain(double gain) { return std::max(gain, 0.7); }

std::string trackPath(const CompositionSpec& spec) { return hasMusic(spec) ? spec.audio->music->path : ""; }

// Without a bed this answers the gain setTrack gives a new one, so the value shown does not jump
// when a track is added. Keep the two numbers equal.
double volume(const CompositionSpec& spec) { return hasMusic(spec) ? spec.audio->music->gain : 0.7; }

}  // namespace AudioEditing

// The largest of four lower bounds. The transition into a scene is stored on the scene before it,
// so the first scene has none to make room for. With an incoming transition of 0.8, no outgoing
// one and a last layer ending at 2.0, the bounds are 0.5, 0.9, 0.1 and 2.05, and the answer is
// 2.05.
double minimumDuration(const CompositionSpec& spec, std::size_t index) {
    if (index >= spec.scenes.size()) return 0.5;
    const CompositionScene& scene = spec.scenes[index];
    double incoming = 0.1;
    if (index >= 1 && spec.scenes[index - 1].transition) incoming = spec.scenes[index - 1].transition->durationSec + 0.1;
    const double outgoing = scene.transition ? scene.transition->durationSec + 0.1 : 0.1;
    double lastEnd = 0;
    // A layer without a duration counts only up to its start, so it asks for no more room than
    // that.
    for (const auto& layer : scene.layers) lastEnd = std::max(lastEnd, layer.fromSec + layer.durationSec.value_or(0));
    return std::max({0.5, incoming, outgoing, lastEnd + 0.05});
}

// Whatever is not a letter or digit is copied and starts a new word, so "open-sans BOLD" becomes
// "Open-Sans Bold". A digit takes the place of the first letter: "3d" stays "3d".
std::string capitalizedWords(std::string_view text) {
    std::string result;
    bool wordStart = true;
    for (const std::string& cluster : Text::graphemeClusters(text)) {
        // A cluster of more than one byte counts as part of a word, because isalnum can only judge
        // a single byte. The cast keeps a negative char from reaching isalnum, where it would be
        // undefined behaviour.
        const bool letterOrDigit = cluster.size() > 1 || std::isalnum(static_cast<unsigned char>(cluster[0]));
        if (!letterOrDigit) {
            result += cluster;
            wordStart = true;
            continue;
        }
        result += wordStart ? Text::uppercased(cluster) : Text::lowercased(cluster);
        wordStart = false;
    }
    return result;
}

// An id is listed once, and the first source to offer it decides its label. The lookup sees rows
// as they are added, so the order of the three steps matters.
std::vector<TextFontChoice> fontChoices(const CompositionSpec& spec, const std::optional<std::string>& font) {
    std::vector<TextFontChoice> choices;
    for (const FontOption& option : FontCatalog::standardOptions()) choices.push_back({option.id, option.displayName});
    auto known = [&](const std::string& id) {
        return std::any_of(choices.begin(), choices.end(), [&](const TextFontChoice& c) { return c.id == id; });
    };
    // The map is ordered by key already.
    for (const auto& [name, file] : spec.fonts)
        if (!known(name)) choices.push_back({name, capitalizedWords(name)});
    // A font that neither the catalog nor the document knows still gets a row, labelled with its
    // raw id, so the picker can show the layer's current choice.
    if (font && !known(*font)) choices.push_back({*font, *font});
    return choices;
}

const KineticPhase& LayerCard::enterSeed() {
    static const KineticPhase seed(0.5, TimingCurve::bezier(0.16, 1.0, 0.3, 1.0), 0, {0, 0.05}, 1, {}, 0, 0, 0, 0,
                                   ClipMask::none, 0, std::nullopt);
    return seed;
}

const KineticPhase& LayerCard::exitSeed() {
    static const KineticPhase seed(0.4, TimingCurve::bezier(0.55, 0.0, 0.85, 1.0), 0, {0, -0.03}, 1, {}, 0, 0, 0, 0,
                                   ClipMask::none, 0, std::nullopt);
    return seed;
}

// Returns a copy, so editing it changes neither the layer nor the shared seed until the caller
// stores the result.
KineticPhase activePhase(const std::optional<KineticPhase>& phase, const KineticPhase& seed) {
    return phase ? *phase : seed;
}

double textSizeBase(const CompositionSpec& spec) {
    return std::max(static_cast<double>(spec.output.heightPx), 1.0);
}

// For an output 1080 pixels high the range is 18.36 to 216.
std::pair<double, double> textSizeRange(const CompositionSpec& spec) {
    const double base = textSizeBase(spec);
    return {0.017 * base, 0.2 * base};
}

namespace VideoRectEditing {

// The position comes back in pixels but the size in fractions. A rect with x 0.25 and width 0.5 on
// a 1920 pixel wide output gives a centre of 960 and a width of 0.5. No rect means the full
// canvas.
Fields fields(const std::optional<NormalizedRect>& rect, const CompositionOutput& output) {
    const auto w = static_cast<double>(output.widthPx), h = static_cast<double>(output.heightPx);
    if (!rect) return {0.5 * w, 0.5 * h, 1, 1};
    return {(rect->x + rect->width / 2) * w, (rect->y + rect->height / 2) * h, rect->width, rect->height};
}

// An axis left out keeps its position. The centre is expected as a fraction, so a pixel value from
// fields must be divided by the output size first.
NormalizedRect withCenter(std::optional<NormalizedRect> rect, std::optional<double> x, std::optional<double> y) {
    NormalizedRect r = rect.value_or(NormalizedRect{0, 0, 1, 1});
    if (x) r.x = *x - r.width / 2;
    if (y) r.y = *y - r.height / 2;
    return r;
}

// Resizes around the centre: narrowing the full canvas to width 0.5 moves x from 0 to 0.25.
NormalizedRect withSize(std::optional<NormalizedRect> rect, std::optional<double> width,
                        std::optional<double> height) {
    const NormalizedRect r = rect.value_or(NormalizedRect{0, 0, 1, 1});
    const double cx = r.x + r.width / 2, cy = r.y + r.height / 2;
    const double w = width.value_or(r.width), h = height.value_or(r.height);
    return {cx - w / 2, cy - h / 2, w, h};
}

}  // namespace VideoRectEditing

namespace DeviceEditing {

void setScreenPath(DeviceContent& device, const std::string& path) {
    if (const VideoClip* clip = device.screen.asVideo()) {
        // The clip is copied before the screen is assigned, because the pointer leads into the
        // very object that assignment replaces.
        VideoClip replaced = *clip;
        replaced.path = path;
        device.screen = ScreenSource::video(std::move(replaced));
    } else {
        device.screen = ScreenSource::still(path);
    }
}

std::optional<DeviceMockup> frameMockup(std::string_view id) {
    const auto entry = DeviceCatalog::device(id);
    if (!entry) return std::nullopt;
    return DeviceMockup{std::nullopt, entry->screen, entry->screenCornerRadiusFraction, entry->id};
}

std::string selectedFrame(const DeviceContent& device) {
    return device.mockup.bundledID.value_or(DeviceCatalog::defaultDevice().id);
}

// Follows the screen's present kind, matching setScreenPath, which keeps a video a video and a
// still a still.
std::vector<std::string> screenExtensions(const DeviceContent& device) {
    if (device.screen.asVideo()) return {"mov", "mp4", "m4v"};
    return picture_formats::extensions();
}

}  // namespace DeviceEditing

namespace FillEditing {

Kind kindOf(const BackgroundFill& fill) {
    if (fill.asSolid()) return Kind::solid;
    if (fill.asGradient()) return Kind::gradient;
    return Kind::image;
}

RGBAColor seedColor(const BackgroundFill& fill) {
    if (const auto* gradient = fill.asGradient(); gradient && !gradient->stops.empty())
        return gradient->stops.front().color;
    return RGBAColor::black;
}

LinearGradient seedGradient(const BackgroundFill& fill) {
    if (const auto* color = fill.asSolid()) return LinearGradient{{{*color, 0}, {RGBAColor::black, 1}}, 0};
    return LinearGradient::standard();
}

// Carries colour across where it can: a solid becomes a gradient from that colour to black, and
// going back takes the first stop's colour. An image has no colour to carry, so it turns into
// black or the standard gradient.
std::optional<BackgroundFill> switchKind(const BackgroundFill& fill, Kind kind) {
    if (kindOf(fill) == kind) return std::nullopt;
    switch (kind) {
        case Kind::solid: return BackgroundFill::solid(seedColor(fill));
        case Kind::gradient: return BackgroundFill::gradient(seedGradient(fill));
        case Kind::image: return BackgroundFill::image(BackgroundImage::defaultImage());
    }
    return std::nullopt;
}

// The stable sort puts the new stop after older ones at the same location, so stops at 0 and 1
// gain a white one at the very end.
LinearGradient addingStop(LinearGradient gradient) {
    const double location = gradient.stops.empty() ? 1.0 : std::min(gradient.stops.back().location, 1.0);
    gradient.stops.push_back({RGBAColor::white, location});
    std::stable_sort(gradient.stops.begin(), gradient.stops.end(),
                     [](const GradientStop& a, const GradientStop& b) { return a.location < b.location; });
    return gradient;
}

// Two stops are the least a gradient may keep, so removal needs at least three. An index past the
// end is refused as well.
std::optional<LinearGradient> removingStop(LinearGradient gradient, std::size_t index) {
    if (gradient.stops.size() < 3 || index >= gradient.stops.size()) return std::nullopt;
    gradient.stops.erase(gradient.stops.begin() + static_cast<std::ptrdiff_t>(index));
    return gradient;
}

}  // namespace FillEditing

}  // namespace klipo
