#pragma once

#include <string>
#include <vector>

namespace klipo {

// The environment of the programs this one starts (a file manager, the
// installer's commands, a helper of its own): the one the user gave it. A
// variable this process sets for its own sake reaches none of them, unless
// the user had set it, to their own value, which stays.
struct ChildEnvironment {
    // Sets `name` to `value` for this process alone, unless the user set it.
    // As setenv: before any other thread runs.
    static void setForThisProcess(const char* name, const char* value);
    // "NAME=value" for every variable a program it starts gets.
    static std::vector<std::string> entries();
};

}  // namespace klipo
