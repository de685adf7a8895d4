/*
 * Checks when a launch counts as having no graphical session, judged from its arguments and
 * environment. Each row gives both to GraphicalSession::missing, which reads the environment
 * through a lookup function, so the real one of the test run plays no part.
 */
#include <gtest/gtest.h>

#include <map>

#include "editor/app/shell/GraphicalSession.hpp"

namespace klipo {
namespace {

TEST(GraphicalSession, IsMissingOnlyWhereTheChosenPlatformHasNoSession) {
    struct Case {
        std::map<std::string, std::string> environment;
        std::vector<std::string> arguments;
        bool missing;
    };
    // An empty variable counts as unset. A -platform argument beats QT_QPA_PLATFORM, and a
    // platform named explicitly needs its own display: xcb is missing with only WAYLAND_DISPLAY
    // set. In a list such as "wayland;xcb", one platform with a session is enough.
    const Case cases[] = {
        {{}, {}, true},
        {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, {}, true},
        {{{"DISPLAY", ":0"}}, {}, false},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, {}, false},
        {{}, {"-display", ":1"}, false},
        {{{"QT_QPA_PLATFORM", "offscreen"}}, {}, false},
        {{}, {"-platform", "offscreen"}, false},
        {{}, {"--platform=vnc:size=800x600"}, false},
        {{{"QT_QPA_PLATFORM", "xcb"}}, {}, true},
        {{{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", "wayland-0"}}, {}, true},
        {{{"QT_QPA_PLATFORM", "wayland;xcb"}, {"DISPLAY", ":0"}}, {}, false},
        {{{"QT_QPA_PLATFORM", "wayland-egl"}, {"WAYLAND_DISPLAY", "wayland-0"}}, {}, false},
        {{{"QT_QPA_PLATFORM", "offscreen"}}, {"-platform", "xcb"}, true},
        {{{"DISPLAY", ":0"}}, {"/tmp/Launch.klipocomp"}, false},
    };
    for (const Case& c : cases) {
        std::string described;
        for (const auto& [name, value] : c.environment) described += name + "=" + value + " ";
        for (const auto& argument : c.arguments) described += argument + " ";
        // Returns null for an unset name, as getenv does, which keeps unset and empty apart.
        const auto lookup = [&](const char* name) -> const char* {
            auto found = c.environment.find(name);
            return found == c.environment.end() ? nullptr : found->second.c_str();
        };
        EXPECT_EQ(GraphicalSession::missing(c.arguments, lookup), c.missing) << described;
    }
}

}  // namespace
}  // namespace klipo
