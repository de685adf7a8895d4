#include "editor/app/shell/GraphicalSession.hpp"

#include <algorithm>

namespace klipo {

namespace {

bool isSet(const char* value) { return value && *value; }

// The value given after `flag` or as `flag=value`, as Qt reads its own flags
// with one dash or two; empty when none.
std::string flagValue(const std::vector<std::string>& arguments, std::string_view name) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view argument = arguments[i];
        if (argument.starts_with("--")) argument.remove_prefix(2);
        else if (argument.starts_with("-")) argument.remove_prefix(1);
        else continue;
        if (argument == name && i + 1 < arguments.size()) return arguments[i + 1];
        if (argument.starts_with(name) && argument.substr(name.size()).starts_with("="))
            return std::string(argument.substr(name.size() + 1));
    }
    return {};
}

}  // namespace

bool GraphicalSession::missing(const std::vector<std::string>& arguments, const Environment& environment) {
    const bool x11 = isSet(environment("DISPLAY")) || !flagValue(arguments, "display").empty();
    const bool wayland = isSet(environment("WAYLAND_DISPLAY")) || isSet(environment("WAYLAND_SOCKET"));
    std::string platforms = flagValue(arguments, "platform");
    if (platforms.empty() && isSet(environment("QT_QPA_PLATFORM"))) platforms = environment("QT_QPA_PLATFORM");
    if (platforms.empty()) return !x11 && !wayland;
    // A list of platforms to try in turn, each with its options after ':'.
    std::string_view rest = platforms;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find(';'), rest.size());
        const std::string_view entry = rest.substr(0, end);
        const std::string_view name = entry.substr(0, entry.find(':'));
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (name.empty()) continue;
        if (name == "xcb") {
            if (x11) return false;
        } else if (name.starts_with("wayland")) {
            if (wayland) return false;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace klipo
