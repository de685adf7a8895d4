/*
 * Maps the image, video and shape payloads to and from JSON. Their fields are read as optional
 * keys and stored without range checks here. The video writer leaves out some values that match a
 * default, so those defaults are part of the format, while a shape's fill is chosen by its
 * discriminator.
 */
#include "core/composition/ImageVideoShapeContent.hpp"

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

void read(const JsonReader& r, ImageContent& v) {
    r.optional("path", v.path);
    r.optional("heightFraction", v.heightFraction);
    r.optional("cornerRadiusFraction", v.cornerRadiusFraction);
    r.optional("sourceRect", v.sourceRect);
}

void write(JsonWriter& w, const ImageContent& v) {
    w.field("path", v.path);
    w.field("heightFraction", v.heightFraction);
    w.field("cornerRadiusFraction", v.cornerRadiusFraction);
    w.field("sourceRect", v.sourceRect);
}

void read(const JsonReader& r, VideoContent& v) {
    // The clip's fields are read straight from the payload object, not from a nested clip object.
    r.optional("path", v.clip.path);
    r.optional("trimStartSec", v.clip.trimStartSec);
    r.optional("trimEndSec", v.clip.trimEndSec);
    r.optional("fit", v.fit);
    r.optional("rect", v.rect);
    r.optional("cornerRadiusFraction", v.cornerRadiusFraction);
    r.optional("sourceRect", v.sourceRect);
    r.optional("holdLastFrame", v.holdLastFrame);
}

void write(JsonWriter& w, const VideoContent& v) {
    w.field("path", v.clip.path);
    w.fieldUnlessEqual("trimStartSec", v.clip.trimStartSec, 0.0);
    w.field("trimEndSec", v.clip.trimEndSec);
    w.field("fit", v.fit);
    w.field("rect", v.rect);
    w.fieldUnlessEqual("cornerRadiusFraction", v.cornerRadiusFraction, 0.0);
    w.field("sourceRect", v.sourceRect);
    // Written only when false, because a missing key reads as the default true. Changing that
    // default would change the meaning of documents already written.
    if (!v.holdLastFrame) w.field("holdLastFrame", false);
}

void read(const JsonReader& r, ShapeFill& v) {
    // The discriminator never fails: anything but "gradient" is solid.
    if (r.lenientString("kind") == "gradient") {
        // A gradient fill without its "gradient" key gets the standard gradient instead of
        // failing.
        LinearGradient g = LinearGradient::standard();
        r.optional("gradient", g);
        v.value = std::move(g);
    } else {
        // White stands in when "color" is missing. The assignment below also replaces a gradient
        // that v may have held.
        RGBAColor color = RGBAColor::white;
        r.optional("color", color);
        v.value = color;
    }
}

void write(JsonWriter& w, const ShapeFill& v) {
    // The variant has just two cases, so when this is not a gradient the std::get below finds a
    // colour.
    if (const auto* g = std::get_if<LinearGradient>(&v.value)) {
        w.field("kind", "gradient");
        w.field("gradient", *g);
    } else {
        w.field("kind", "solid");
        w.field("color", std::get<RGBAColor>(v.value));
    }
}

// A missing fill keeps the one already in v, which is solid white for a new shape.
void read(const JsonReader& r, ShapeContent& v) {
    r.optional("shape", v.shape);
    r.optional("fill", v.fill);
    r.optional("widthFraction", v.widthFraction);
    r.optional("heightFraction", v.heightFraction);
    r.optional("cornerRadiusFraction", v.cornerRadiusFraction);
    r.optional("blurRadiusFraction", v.blurRadiusFraction);
}

// Unlike the video writer, this one also writes values equal to their defaults.
void write(JsonWriter& w, const ShapeContent& v) {
    w.field("shape", v.shape);
    w.field("fill", v.fill);
    w.field("widthFraction", v.widthFraction);
    w.field("heightFraction", v.heightFraction);
    w.field("cornerRadiusFraction", v.cornerRadiusFraction);
    w.field("blurRadiusFraction", v.blurRadiusFraction);
}

}  // namespace klipo
