#pragma once

#include <cstdint>
#include <utility>

#include "core/support/JsonEnum.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;

// Firing order of the elements of a kinetic text; KineticMath::ranks turns it
// into positions.
enum class StaggerOrder { normal, reverse, centerOut, edgesIn, random };

// The unit of text that moves as one element.
enum class AnimationScope { block, line, word, character };

// The box an element's drawing is clipped to while a phase plays.
enum class ClipMask { none, line, word, element };

template <>
struct JsonEnum<StaggerOrder> {
    static constexpr std::string_view typeName = "StaggerOrder";
    static constexpr std::pair<StaggerOrder, std::string_view> cases[] = {
        {StaggerOrder::normal, "normal"},       {StaggerOrder::reverse, "reverse"},
        {StaggerOrder::centerOut, "centerOut"}, {StaggerOrder::edgesIn, "edgesIn"},
        {StaggerOrder::random, "random"},
    };
    static constexpr StaggerOrder fallback = StaggerOrder::normal;
};

template <>
struct JsonEnum<AnimationScope> {
    static constexpr std::string_view typeName = "AnimationScope";
    static constexpr std::pair<AnimationScope, std::string_view> cases[] = {
        {AnimationScope::block, "block"},
        {AnimationScope::line, "line"},
        {AnimationScope::word, "word"},
        {AnimationScope::character, "character"},
    };
    static constexpr AnimationScope fallback = AnimationScope::block;
};

template <>
struct JsonEnum<ClipMask> {
    static constexpr std::string_view typeName = "ClipMask";
    static constexpr std::pair<ClipMask, std::string_view> cases[] = {
        {ClipMask::none, "none"},
        {ClipMask::line, "line"},
        {ClipMask::word, "word"},
        {ClipMask::element, "element"},
    };
    static constexpr ClipMask fallback = ClipMask::none;
};

// How far apart, and in which order, the elements of a kinetic text start.
// The constructor and the decoder keep `delaySec` ≥ 0 and `overlap` in 0…1;
// fields assigned directly are stored unchanged.
struct Stagger {
    double delaySec = 0;  // seconds between consecutive starts in firing order
    StaggerOrder order = StaggerOrder::normal;
    double overlap = 0;  // fraction; its effect is the renderer's
    std::int64_t seed = 0;  // seeds the random order

    Stagger() = default;
    Stagger(double delaySec, StaggerOrder order, double overlap, std::int64_t seed);

    // Every element starts at once.
    static Stagger simultaneous() { return Stagger(); }

    // Position (0-based) at which element `of` fires among `count`; 0 for an
    // index outside the elements.
    std::int64_t rank(std::int64_t of, std::int64_t count) const;
    // max(rank, 0) × delaySec.
    double startOffset(std::int64_t rank) const;

    bool operator==(const Stagger&) const = default;
};

void read(const JsonReader& r, Stagger& v);
void write(JsonWriter& w, const Stagger& v);

}  // namespace klipo
