#pragma once

#include <stdexcept>
#include <string>

namespace klipo {

// The one error type of the system. Its text is the user-facing sentence,
// nothing prepended.
class Failure : public std::runtime_error {
public:
    explicit Failure(std::string message) : std::runtime_error(std::move(message)) {}

    std::string message() const { return what(); }
    std::string description() const { return what(); }
};

}  // namespace klipo
