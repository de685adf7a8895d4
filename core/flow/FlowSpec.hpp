#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/camera/MotionSpec.hpp"
#include "core/flow/FlowStep.hpp"
#include "core/flow/FlowTypography.hpp"
#include "core/flow/MockState.hpp"
#include "core/flow/OutputConfig.hpp"

namespace klipo {

// Where a flow starts.
struct EntryPoint {
    std::string rootViewType;
    std::optional<MockState> initialState;

    bool operator==(const EntryPoint&) const = default;
};

// The script of one recording (`spec.json`). Read strictly: exact keys,
// required keys without defaults, unknown keys dropped; nothing is judged.
struct FlowSpec {
    std::string name;
    std::int64_t schemaVersion = 0;
    std::optional<std::string> requestText;
    OutputConfig output;
    EntryPoint entry;
    std::vector<Step> steps;  // document order
    std::optional<MotionSpec> motion;
    std::optional<FlowTypography> typography;

    // A flow block, or any step block, whatever it holds.
    bool hasTypography() const;

    bool operator==(const FlowSpec&) const = default;
};

void read(const JsonReader& r, EntryPoint& v);
void write(JsonWriter& w, const EntryPoint& v);
void read(const JsonReader& r, FlowSpec& v);
void write(JsonWriter& w, const FlowSpec& v);

}  // namespace klipo
