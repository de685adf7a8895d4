/*
 * Converts the paint of an area between its in-memory variant and JSON, and supplies two
 * ready-made values, a catalog image and the standard gradient. A fill is stored as a "kind" word
 * beside one payload field: "image", "color" or "gradient". Reading takes the word first, because
 * it decides which payload to look up; writing goes the other way, from the type held to the word.
 * The read and write of each record must agree on their key names.
 */
#include "core/theme/BackgroundFill.hpp"

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"
#include "core/theme/BackgroundCatalog.hpp"

namespace klipo {

namespace {
// Stored as words, not numbers, so reordering these or the variant's alternatives leaves saved
// fills readable.
enum class Kind { image, solid, gradient };
}

// No fallback: an unknown kind word fails with the reader's data-corrupted error.
template <>
struct JsonEnum<Kind> {
    static constexpr std::string_view typeName = "Kind";
    static constexpr std::pair<Kind, std::string_view> cases[] = {
        {Kind::image, "image"},
        {Kind::solid, "solid"},
        {Kind::gradient, "gradient"},
    };
};

// Only the id is kept; with `path` absent, the renderer goes straight to the catalog row.
BackgroundImage BackgroundImage::bundled(const BundledBackground& background) {
    return BackgroundImage{std::nullopt, background.id};
}

const LinearGradient& LinearGradient::standard() {
    static const LinearGradient gradient{
        {{RGBAColor(0.12, 0.13, 0.2, 1), 0}, {RGBAColor(0.03, 0.04, 0.09, 1), 1}}, 0};
    return gradient;
}

void read(const JsonReader& r, BackgroundImage& v) {
    r.optional("path", v.path);
    r.optional("bundledID", v.bundledID);
}

void write(JsonWriter& w, const BackgroundImage& v) {
    w.field("path", v.path);
    w.field("bundledID", v.bundledID);
}

void read(const JsonReader& r, GradientStop& v) {
    r.required("color", v.color);
    r.required("location", v.location);
}

void write(JsonWriter& w, const GradientStop& v) {
    w.field("color", v.color);
    w.field("location", v.location);
}

void read(const JsonReader& r, LinearGradient& v) {
    r.required("stops", v.stops);
    r.required("angleDegrees", v.angleDegrees);
}

void write(JsonWriter& w, const LinearGradient& v) {
    w.field("stops", v.stops);
    w.field("angleDegrees", v.angleDegrees);
}

void read(const JsonReader& r, BackgroundFill& v) {
    Kind kind{};
    r.required("kind", kind);
    switch (kind) {
        case Kind::image: {
            BackgroundImage image;
            // Optional, unlike the other two payloads: a fill holding only the kind "image" reads
            // as the default image.
            r.optional("image", image);
            v.value = std::move(image);
            break;
        }
        case Kind::solid: {
            RGBAColor color;
            r.required("color", color);
            v.value = color;
            break;
        }
        case Kind::gradient: {
            LinearGradient gradient;
            r.required("gradient", gradient);
            v.value = std::move(gradient);
            break;
        }
    }
}

void write(JsonWriter& w, const BackgroundFill& v) {
    std::visit(
        [&w](const auto& payload) {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, BackgroundImage>) {
                w.field("kind", Kind::image);
                w.field("image", payload);
            } else if constexpr (std::is_same_v<T, RGBAColor>) {
                w.field("kind", Kind::solid);
                w.field("color", payload);
            } else {
                // Reached by whatever is neither image nor colour. An alternative added to the
                // variant needs its own branch above, or it would be labelled a gradient.
                w.field("kind", Kind::gradient);
                w.field("gradient", payload);
            }
        },
        v.value);
}

void read(const JsonReader& r, Shadow& v) {
    r.required("radius", v.radius);
    r.required("opacity", v.opacity);
    r.required("offsetY", v.offsetY);
    r.required("color", v.color);
}

void write(JsonWriter& w, const Shadow& v) {
    w.field("radius", v.radius);
    w.field("opacity", v.opacity);
    w.field("offsetY", v.offsetY);
    w.field("color", v.color);
}

}  // namespace klipo
