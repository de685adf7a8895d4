#pragma once

#include <functional>
#include <string_view>

namespace klipo {

// The preview timing lines (subsystem "klipo.scrub"). The render library has
// no logging framework of its own: the application installs a sink (the Qt
// layer forwards to its "klipo.scrub" category); without one, lines are dropped.
struct ScrubLog {
    using Sink = std::function<void(std::string_view category, std::string_view line)>;

    // Process-wide; safe to call from any thread.
    static void setSink(Sink sink);
    // Info level. `category` is "preview" or "model".
    static void info(std::string_view category, std::string_view line);
};

}  // namespace klipo
