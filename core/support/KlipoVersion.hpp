#pragma once

#include <string_view>

namespace klipo {

struct KlipoVersion {
    // Compared with the installed command-line tool's version.
    static constexpr std::string_view current = "0.5.4";
};

}  // namespace klipo
