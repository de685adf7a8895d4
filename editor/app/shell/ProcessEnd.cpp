#include "editor/app/shell/ProcessEnd.hpp"

#include <cstdio>
#include <cstdlib>

namespace klipo {

void ProcessEnd::now(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace klipo
