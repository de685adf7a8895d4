#pragma once

#include <string>
#include <vector>

#include "editor/toolchain/installer/ToolchainPlaces.hpp"

namespace klipo {

// One known coding agent; `id` is what the tool's "--host" option receives.
struct DetectedAgent {
    std::string id;
    std::string label;
    bool installed = false;

    bool operator==(const DetectedAgent&) const = default;
};

// Finds which of the eight known agents are present. Probes the file system
// afresh on every call, so an agent installed while the editor runs is found
// the next time; a probe that cannot be carried out is a miss.
struct AgentDetect {
    // The eight agents in their fixed order, each marked present or absent.
    static std::vector<DetectedAgent> all(const ToolchainPlaces& places);
    // The ids of the present agents, in the same order.
    static std::vector<std::string> detectedAgentIDs(const ToolchainPlaces& places);
};

}  // namespace klipo
