#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "core/support/JsonEnum.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;

// How a title card's insertion second was chosen. Where the card stands is
// always the card's own `insertionSec`; the anchor only records its origin.
struct TitleCardAnchor {
    enum class Kind { atStart, afterStep, atEnd, custom };

    struct AtStart {
        bool operator==(const AtStart&) const = default;
    };
    // Follows the end of flow step `index` (no range test: it may be negative).
    struct AfterStep {
        std::int64_t index = 0;
        bool operator==(const AfterStep&) const = default;
    };
    struct AtEnd {
        bool operator==(const AtEnd&) const = default;
    };
    // Placed by hand at the card's own insertion second.
    struct Custom {
        bool operator==(const Custom&) const = default;
    };

    std::variant<AtStart, AfterStep, AtEnd, Custom> value = Custom{};

    static TitleCardAnchor atStart() { return {AtStart{}}; }
    static TitleCardAnchor afterStep(std::int64_t index) { return {AfterStep{index}}; }
    static TitleCardAnchor atEnd() { return {AtEnd{}}; }
    static TitleCardAnchor custom() { return {Custom{}}; }

    Kind kind() const { return static_cast<Kind>(value.index()); }
    // The step index of an `afterStep` anchor; none for the other kinds.
    std::optional<std::int64_t> stepIndex() const {
        if (const auto* step = std::get_if<AfterStep>(&value)) return step->index;
        return std::nullopt;
    }

    bool operator==(const TitleCardAnchor&) const = default;
};

template <>
struct JsonEnum<TitleCardAnchor::Kind> {
    static constexpr std::string_view typeName = "Kind";
    static constexpr std::pair<TitleCardAnchor::Kind, std::string_view> cases[] = {
        {TitleCardAnchor::Kind::atStart, "atStart"},
        {TitleCardAnchor::Kind::afterStep, "afterStep"},
        {TitleCardAnchor::Kind::atEnd, "atEnd"},
        {TitleCardAnchor::Kind::custom, "custom"},
    };
};

// One object with "kind" and, for `afterStep` only, "index". Reading: the
// value must be an object; any problem with "kind" (missing, null, not a
// string, unknown) gives `custom`, and so does an `afterStep` without an
// index; an index that is not an integer fails.
void read(const JsonReader& r, TitleCardAnchor& v);
void write(JsonWriter& w, const TitleCardAnchor& v);

}  // namespace klipo
