#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace klipo {

// Whether the windowing system Qt would open the editor's window on is
// there. Without one, Qt aborts the process in its first step; the editor
// says why in one line and ends instead.
struct GraphicalSession {
    static constexpr std::string_view missingMessage =
        "The editor needs a graphical session: neither DISPLAY nor WAYLAND_DISPLAY is set.";
    // Looks up an environment variable; null when it is not set.
    using Environment = std::function<const char*(const char*)>;

    // `arguments` are the program's, without its name. A platform chosen
    // by -platform or QT_QPA_PLATFORM that draws without a session
    // (offscreen, a VNC server, a framebuffer) never lacks one.
    static bool missing(const std::vector<std::string>& arguments, const Environment& environment);
};

}  // namespace klipo
