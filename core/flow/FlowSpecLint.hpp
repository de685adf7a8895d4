#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/flow/FlowSpec.hpp"
#include "core/flow/KineticVocabulary.hpp"
#include "core/support/JsonEnum.hpp"

namespace klipo {

// Judges a flow: typography blocks, title cards, then transitions and flips.
// Pure; never fails and never stops early.
struct FlowSpecLint {
    struct Finding {
        enum class Level { error, warning };

        Level level = Level::error;
        std::string message;

        Finding() = default;
        Finding(Level level, std::string message) : level(level), message(std::move(message)) {}

        bool operator==(const Finding&) const = default;
    };

    // Every finding in the order the rules produce them; empty for a clean flow.
    static std::vector<Finding> lint(const FlowSpec& spec);
    // One line about the flow's typography, or nothing when it has none.
    static std::optional<std::string> summary(const FlowSpec& spec);
};

template <>
struct JsonEnum<FlowSpecLint::Finding::Level> {
    static constexpr std::string_view typeName = "Level";
    static constexpr std::pair<FlowSpecLint::Finding::Level, std::string_view> cases[] = {
        {FlowSpecLint::Finding::Level::error, "error"}, {FlowSpecLint::Finding::Level::warning, "warning"}};
};

}  // namespace klipo
