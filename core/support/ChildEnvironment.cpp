#include "core/support/ChildEnvironment.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

extern char** environ;

namespace klipo {

namespace {

// Names of the variables set for this process alone: written before any
// other thread runs, only read after.
std::vector<std::string>& ownVariables() {
    static std::vector<std::string> names;
    return names;
}

}  // namespace

void ChildEnvironment::setForThisProcess(const char* name, const char* value) {
    if (::getenv(name) != nullptr) return;
    if (::setenv(name, value, 0) == 0) ownVariables().emplace_back(name);
}

std::vector<std::string> ChildEnvironment::entries() {
    const std::vector<std::string>& own = ownVariables();
    std::vector<std::string> kept;
    for (char** variable = environ; variable != nullptr && *variable != nullptr; ++variable) {
        const std::string_view entry = *variable;
        const std::string_view name = entry.substr(0, entry.find('='));
        if (std::find(own.begin(), own.end(), name) == own.end()) kept.emplace_back(entry);
    }
    return kept;
}

}  // namespace klipo
