#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/composition/CompositionSpec.hpp"

namespace klipo {

// A warning in the shape of the composition lint's findings: where, what and
// what to do about it.
struct FootageFinding {
    std::string level = "warning";
    std::string path;        // "scenes[2].layers[0]"
    std::string message;
    std::string suggestion;

    bool operator==(const FootageFinding&) const = default;
};

// Finds video layers and device screens whose footage ends before their
// window does (they would freeze on the last frame). Video layers that hold
// their last frame on purpose are left out. Never fails: a clip whose length
// cannot be read gives no finding.
struct CompositionFootageAudit {
    static std::vector<FootageFinding> findings(const CompositionSpec& spec, const std::filesystem::path& assetRoot);
};

}  // namespace klipo
