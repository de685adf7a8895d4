#pragma once

#include <optional>

#include "core/flow/FlowSpec.hpp"
#include "core/flow/TypographyDirectives.hpp"
#include "core/flow/TypographyOverride.hpp"

namespace klipo {

// Decides whether the typography pass runs and with what.
struct TypographyResolver {
    // Tempos a beat grid accepts, both ends included.
    static constexpr double minBPM = 40, maxBPM = 200;

    // None when the pass does not run: the override is off; or it is auto and
    // there is no flow, the flow has no typography, or the document already
    // has kinetic captions. "on" always runs, with or without a flow.
    static std::optional<TypographyDirectives> resolve(const FlowSpec* flow, const TypographyOverride& override,
                                                       bool existingKinetic);

private:
    static TypographyDirectives build(const FlowSpec* flow, const TypographyOverride& override);
};

}  // namespace klipo
