/*
 * Builds the messages of both JSON error types. The path text comes from one function, so what()
 * and pathString() spell a place the same way.
 */
#include "core/support/JsonError.hpp"

namespace klipo {

// {"tracks", "Index 0"} gives "tracks.Index 0". An empty leading part adds no dot.
std::string joinCodingPath(const std::vector<std::string>& path) {
    if (path.empty()) return "root";
    std::string out;
    for (const auto& part : path) {
        if (!out.empty()) out += '.';
        out += part;
    }
    return out;
}

static std::string describe(DecodingError::Kind kind, const std::vector<std::string>& path,
                            const std::string& debugDescription, const std::string& key) {
    // The debug text is left out of this message but still kept in its field.
    if (kind == DecodingError::Kind::keyNotFound)
        return "Missing key \"" + key + "\" at " + joinCodingPath(path) + ".";
    return debugDescription + " (at " + joinCodingPath(path) + ")";
}

// The base is initialised first, so describe reads the arguments before the members move from
// them.
DecodingError::DecodingError(Kind k, std::vector<std::string> path, std::string debug, std::string missingKey)
    : std::runtime_error(describe(k, path, debug, missingKey)),
      kind(k),
      codingPath(std::move(path)),
      debugDescription(std::move(debug)),
      key(std::move(missingKey)) {}

std::string DecodingError::pathString() const { return joinCodingPath(codingPath); }

EncodingError::EncodingError(std::vector<std::string> path, std::string debug)
    : std::runtime_error(debug + " (at " + joinCodingPath(path) + ")"),
      codingPath(std::move(path)),
      debugDescription(std::move(debug)) {}

}  // namespace klipo
