#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/typography/TimingCurve.hpp"

namespace klipo {

// The named curves of the ease menu and the rule that names a curve.
struct EasePreset {
    struct Row {
        std::string_view name;
        TimingCurve curve;
    };
    static const std::vector<Row>& named();
    static constexpr TimingCurve springCurve = TimingCurve::spring(0.35, 0.8);
    static constexpr TimingCurve customCurve = TimingCurve::bezier(0.5, 0.0, 0.5, 1.0);

    // "Spring" for any spring; otherwise the first exactly equal row; else
    // "Custom".
    static std::string name(const TimingCurve& curve);
};

}  // namespace klipo
