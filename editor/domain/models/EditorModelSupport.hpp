#pragma once

#include <exception>
#include <string>

namespace klipo {

// The text shown after "Could not open: ", "Preview failed: " and the like:
// a Failure's message, another error's own description.
std::string errorDescription(std::exception_ptr error);

}  // namespace klipo
