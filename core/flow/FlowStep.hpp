/*
 * Defines one scripted step of a flow: what is done, on which target, and the optional caption,
 * transition and typography that go with it. The enums carry tables of their JSON names, and the
 * name functions convert through those tables in both directions. Step keeps its transition and
 * timing as text and resolves them on request, so a document with an unknown name can still be
 * loaded and judged later.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/flow/FlowTypography.hpp"
#include "core/flow/MockState.hpp"
#include "core/support/JsonEnum.hpp"
#include "core/theme/TransitionStyle.hpp"
#include "core/theme/TransitionTiming.hpp"

namespace klipo {

// A new value also needs a row in the JSON table and an entry in allInteractions. The lint's
// transition rules send values they do not list to a default branch that reports nothing.
enum class Interaction {
    tap,
    longPress,
    navPush,
    navPop,
    sheetPresent,
    sheetDismiss,
    toggle,
    textEntry,
    scroll,
    swipe,
    listSelection
};

enum class SwipeDirection { left, right, up, down };

// Has to stand before the rawValue and interaction functions below, which look names up through
// it.
template <>
struct JsonEnum<Interaction> {
    static constexpr std::string_view typeName = "Interaction";
    // These strings are the spelling used in flow documents, so changing one stops existing
    // documents with the old spelling from matching.
    static constexpr std::pair<Interaction, std::string_view> cases[] = {
        {Interaction::tap, "tap"},
        {Interaction::longPress, "longPress"},
        {Interaction::navPush, "navPush"},
        {Interaction::navPop, "navPop"},
        {Interaction::sheetPresent, "sheetPresent"},
        {Interaction::sheetDismiss, "sheetDismiss"},
        {Interaction::toggle, "toggle"},
        {Interaction::textEntry, "textEntry"},
        {Interaction::scroll, "scroll"},
        {Interaction::swipe, "swipe"},
        {Interaction::listSelection, "listSelection"},
    };
};

template <>
struct JsonEnum<SwipeDirection> {
    static constexpr std::string_view typeName = "SwipeDirection";
    static constexpr std::pair<SwipeDirection, std::string_view> cases[] = {
        {SwipeDirection::left, "left"},
        {SwipeDirection::right, "right"},
        {SwipeDirection::up, "up"},
        {SwipeDirection::down, "down"},
    };
};

// The size is written out and must grow with the list. Raising it to 12 without adding an entry
// would compile and leave a second tap at the end, since tap is the zero value.
inline constexpr std::array<Interaction, 11> allInteractions = {
    Interaction::tap,          Interaction::longPress,    Interaction::navPush, Interaction::navPop,
    Interaction::sheetPresent, Interaction::sheetDismiss, Interaction::toggle,  Interaction::textEntry,
    Interaction::scroll,       Interaction::swipe,        Interaction::listSelection,
};

inline constexpr std::array<SwipeDirection, 4> allSwipeDirections = {SwipeDirection::left, SwipeDirection::right,
                                                                     SwipeDirection::up, SwipeDirection::down};

constexpr std::string_view rawValue(Interaction i) { return enumName(i); }
constexpr std::string_view rawValue(SwipeDirection d) { return enumName(d); }
// Exact, case-sensitive.
constexpr std::optional<Interaction> interaction(std::string_view rawValue) {
    return enumFromName<Interaction>(rawValue);
}
// The same exact matching applies: "up" gives a direction, while "Up" gives nothing.
constexpr std::optional<SwipeDirection> swipeDirection(std::string_view rawValue) {
    return enumFromName<SwipeDirection>(rawValue);
}

// What a step acts on; the kit finds its view by `identifier`.
struct Target {
    enum class Kind { accessibilityId, viewId, text };

    Kind kind = Kind::accessibilityId;
    std::string identifier;
    std::optional<std::string> label;
    std::optional<std::string> textValue;  // the text a textEntry step types

    // Needed because the constructor below suppresses the implicit default one, and reading fills
    // in an object that already exists.
    Target() = default;
    Target(Kind kind, std::string identifier, std::optional<std::string> label, std::optional<std::string> textValue)
        : kind(kind), identifier(std::move(identifier)), label(std::move(label)), textValue(std::move(textValue)) {}

    bool operator==(const Target&) const = default;
};

// Kind is nested, so its table can be written only once Target is complete.
template <>
struct JsonEnum<Target::Kind> {
    static constexpr std::string_view typeName = "Kind";
    static constexpr std::pair<Target::Kind, std::string_view> cases[] = {
        {Target::Kind::accessibilityId, "accessibilityId"},
        {Target::Kind::viewId, "viewId"},
        {Target::Kind::text, "text"},
    };
};

// One scripted interaction. Reading checks no combination of fields.
struct Step {
    std::int64_t index = 0;  // orders playing and ties the step to its mark and event
    Interaction interaction = Interaction::tap;
    Target target;
    std::optional<MockState> state;
    // Both dwells are required in a document; the zeros matter for steps built in code.
    std::int64_t dwellBeforeMs = 0;
    std::int64_t dwellAfterMs = 0;
    std::optional<SwipeDirection> direction;
    std::optional<std::string> caption;
    // Absent and false both mean no flip when the style is resolved, but they remain different
    // values for comparison.
    std::optional<bool> flip;
    std::optional<std::string> transition;        // a TransitionStyle raw value
    std::optional<std::string> transitionTiming;  // a timing preset raw value
    // Presence alone counts: even a block with no settings makes hasTypography true and is linted.
    std::optional<StepTypography> typography;
    std::optional<double> durationSec;
    std::optional<double> distance;
    std::optional<bool> animated;

    // Only as unique as the indices in the document, which reading does not check.
    std::int64_t id() const { return index; }

    // The named style; without a name, flip when `flip` is true. An unknown
    // name gives nothing, whatever `flip` says.
    std::optional<TransitionStyle> resolvedTransitionStyle() const;
    // A spring preset named exactly, or nothing.
    std::optional<TransitionTimingSpec> resolvedTransitionTiming() const;

    bool operator==(const Step&) const = default;
};

void read(const JsonReader& r, Target& v);
void write(JsonWriter& w, const Target& v);
void read(const JsonReader& r, Step& v);
void write(JsonWriter& w, const Step& v);

}  // namespace klipo
