#pragma once

#include <optional>
#include <string>
#include <utility>

#include "core/support/JsonEnum.hpp"
#include "core/typography/AnimationPrimitives.hpp"
#include "core/typography/KineticPhases.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;

// The three tuning words. They carry no numbers: the preset catalog decides
// what each does when it resolves a preset.
enum class KineticSpeed { snap, smooth, glacial };
enum class KineticWeight { punchy, elegant, linear };
enum class KineticIntensity { low, medium, high };

template <>
struct JsonEnum<KineticSpeed> {
    static constexpr std::string_view typeName = "KineticSpeed";
    static constexpr std::pair<KineticSpeed, std::string_view> cases[] = {
        {KineticSpeed::snap, "snap"}, {KineticSpeed::smooth, "smooth"}, {KineticSpeed::glacial, "glacial"}};
    static constexpr KineticSpeed fallback = KineticSpeed::smooth;
};

template <>
struct JsonEnum<KineticWeight> {
    static constexpr std::string_view typeName = "KineticWeight";
    static constexpr std::pair<KineticWeight, std::string_view> cases[] = {
        {KineticWeight::punchy, "punchy"}, {KineticWeight::elegant, "elegant"}, {KineticWeight::linear, "linear"}};
    static constexpr KineticWeight fallback = KineticWeight::punchy;
};

template <>
struct JsonEnum<KineticIntensity> {
    static constexpr std::string_view typeName = "KineticIntensity";
    static constexpr std::pair<KineticIntensity, std::string_view> cases[] = {
        {KineticIntensity::low, "low"}, {KineticIntensity::medium, "medium"}, {KineticIntensity::high, "high"}};
    static constexpr KineticIntensity fallback = KineticIntensity::medium;
};

// How a kinetic text moves: the preset it stands for and the words it was
// tuned with, the unit that moves as one element, the stagger, and the
// entrance, idle wobble and exit of every element. Adds no bound of its own.
struct KineticStyle {
    std::string presetID = "custom";  // a catalog id, or "custom" for a hand-written style
    KineticSpeed speed = KineticSpeed::smooth;
    KineticWeight weight = KineticWeight::punchy;
    KineticIntensity intensity = KineticIntensity::medium;
    AnimationScope scope = AnimationScope::block;
    Stagger stagger;
    KineticPhase inPhase;
    std::optional<IdlePhase> idle;  // absent: no wobble
    KineticPhase outPhase;

    bool operator==(const KineticStyle&) const = default;
};

void read(const JsonReader& r, KineticStyle& v);
// Every key, except "idle" when absent.
void write(JsonWriter& w, const KineticStyle& v);

}  // namespace klipo
