#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "render/devicescene/GLRenderThread.hpp"

namespace klipo {

// On CI a missing GL context is a failure; elsewhere the GL tests skip.
inline bool glRequired() {
    const char* ci = std::getenv("CI");
    return ci && std::strcmp(ci, "true") == 0;
}

}  // namespace klipo

#define KLIPO_REQUIRE_GL(thread)                                                         \
    auto thread = ::klipo::GLRenderThread::shared();                                     \
    if (!thread) {                                                                       \
        if (::klipo::glRequired()) FAIL() << "No GL 4.5 core context could be made.";    \
        GTEST_SKIP() << "No GL 4.5 core context could be made.";                         \
    }
