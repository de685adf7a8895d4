#pragma once

#include <gtest/gtest.h>

#include <concepts>
#include <string_view>
#include <utility>

#include "core/support/JsonCoding.hpp"

namespace klipo::testing {

// What `call` throws. When it throws nothing the test fails and the error
// returned has no kind of the four, so checks of it fail too.
template <std::invocable F>
DecodingError decodingError(F&& call) {
    try {
        std::forward<F>(call)();
    } catch (const DecodingError& e) {
        return e;
    }
    ADD_FAILURE() << "decoded without an error";
    return DecodingError(static_cast<DecodingError::Kind>(-1), {}, "no error");
}

// What decoding `json` as a T throws.
template <class T>
DecodingError decodingError(std::string_view json) {
    return decodingError([&] { decode<T>(json); });
}

}  // namespace klipo::testing
