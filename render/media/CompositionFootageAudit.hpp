#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/composition/CompositionLint.hpp"
#include "core/composition/CompositionSpec.hpp"

namespace klipo {

// Finds video layers and device screens whose footage ends before their
// window does (they would freeze on the last frame), as lint warnings. Video layers that hold
// their last frame on purpose are left out. Never fails: a clip whose length
// cannot be read gives no finding.
struct CompositionFootageAudit {
    static std::vector<CompositionLint::Finding> findings(const CompositionSpec& spec, const std::filesystem::path& assetRoot);
};

}  // namespace klipo
