#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace klipo::testing {

// Answers the next file dialog from its own loop, as a user would: notes the
// folder it opened in, then picks `file` or, without one, cancels. `open`
// makes the dialog show, at once or later; the folder it returns is empty
// when none showed within `limit`.
std::string answerNextFileDialog(const std::function<void()>& open, const std::optional<std::filesystem::path>& file,
                                 std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace klipo::testing
