/*
 * Stores the camera's motion model as a kind name plus an optional spring. The model itself has no
 * kind field: writing derives the name from whether a spring is present, and reading turns the
 * name back into a present or absent spring.
 */
#include "core/camera/MotionModel.hpp"

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

namespace {
enum class MotionKind { keyframeEasing, spring };
}  // namespace

template <>
struct JsonEnum<MotionKind> {
    static constexpr std::string_view typeName = "Kind";
    static constexpr std::pair<MotionKind, std::string_view> cases[] = {
        {MotionKind::keyframeEasing, "keyframeEasing"}, {MotionKind::spring, "spring"}};
};

void read(const JsonReader& r, MotionSpring& v) {
    r.optional("zoomResponse", v.zoomResponse);
    r.optional("panResponse", v.panResponse);
    r.optional("damping", v.damping);
}

void write(JsonWriter& w, const MotionSpring& v) {
    w.field("zoomResponse", v.zoomResponse);
    w.field("panResponse", v.panResponse);
    w.field("damping", v.damping);
}

void read(const JsonReader& r, MotionModel& v) {
    MotionKind kind{};
    r.required("kind", kind);
    // A "spring" block beside this kind is never looked at.
    if (kind == MotionKind::keyframeEasing) {
        v = MotionModel::keyframeEasing();
        return;
    }
    // Starting from the standard spring lets the kind stand alone, without a "spring" block.
    MotionSpring spring = MotionSpring::standard();
    r.optional("spring", spring);
    v = MotionModel::spring(spring);
}

void write(JsonWriter& w, const MotionModel& v) {
    w.field("kind", v.isSpring() ? MotionKind::spring : MotionKind::keyframeEasing);
    w.field("spring", v.springValue);
}

}  // namespace klipo
