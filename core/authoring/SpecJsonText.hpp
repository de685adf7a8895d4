#pragma once

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/composition/CompositionSpec.hpp"

namespace klipo {

// The composition as the JSON text the user edits: the bundle's own
// composition.json form, and the way back with readable messages.
namespace SpecJsonText {

// As the bundle saves it (sorted keys, indented, "/" escaped); "{}" when
// the document holds a value JSON cannot (NaN, infinity).
std::string text(const CompositionSpec& spec);

// Decodes edited text: UTF-8 checked, size capped as the bundle reader caps
// it, presets expanded by the reader, then beats and, with a bundle open,
// marks resolved; a pass that reports an error is not taken. The result is
// the composition or the message to show.
std::variant<CompositionSpec, std::string> decode(std::string_view text,
                                                  const std::optional<std::filesystem::path>& bundle);

// "Missing key "image" at scenes.Index 0.layers.Index 0.", "Invalid JSON — …",
// "<description> (at output.fps)", or any other error's own description.
std::string decodeErrorMessage(std::exception_ptr error);

// "1920×1080 — 4.50s": output size and the timeline's length.
std::string inMemoryStatus(const CompositionSpec& spec);

}  // namespace SpecJsonText

}  // namespace klipo
