/*
 * Lists the ease menu's curves and finds the name of a given curve by comparing it with them.
 */
#include "editor/app/editing/EasePreset.hpp"

namespace klipo {

const std::vector<EasePreset::Row>& EasePreset::named() {
    static const std::vector<Row> rows = {
        {"Linear", TimingCurve::linear()},
        {"Ease Out", TimingCurve::bezier(0.16, 1.0, 0.3, 1.0)},
        {"Ease In", TimingCurve::bezier(0.55, 0.0, 0.85, 1.0)},
        {"Ease In-Out", TimingCurve::bezier(0.42, 0.0, 0.58, 1.0)},
        {"Overshoot", TimingCurve::bezier(0.34, 1.56, 0.64, 1.0)},
    };
    return rows;
}

std::string EasePreset::name(const TimingCurve& curve) {
    if (curve.asSpring()) return "Spring";
    // The doubles are compared exactly: a bezier of 0.42, 0, 0.58, 1 is "Ease In-Out", while 0.43
    // in the first place is already "Custom".
    for (const Row& row : named())
        if (row.curve == curve) return std::string(row.name);
    return "Custom";
}

}  // namespace klipo
