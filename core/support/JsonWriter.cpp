/*
 * Stores leaf values by overwriting the node a writer points at, and rebuilds a key path for
 * errors by walking back through the parent writers.
 */
#include "core/support/JsonWriter.hpp"

#include <cmath>

namespace klipo {

void JsonWriter::appendPath(std::vector<std::string>& path) const {
    // The root has no key and adds nothing. Parents append first, so the path reads from the
    // outside in, such as "layers", "Index 2", "opacity".
    if (!parent_) return;
    parent_->appendPath(path);
    path.push_back(key_);
}

std::vector<std::string> JsonWriter::codingPath() const {
    std::vector<std::string> path;
    appendPath(path);
    return path;
}

void JsonWriter::value(bool v) { *node_ = JsonNode(v); }
void JsonWriter::value(std::int64_t v) { *node_ = JsonNode(v); }
void JsonWriter::value(std::uint64_t v) { *node_ = JsonNode(v); }
void JsonWriter::value(std::string_view v) { *node_ = JsonNode(std::string(v)); }

void JsonWriter::value(double v) {
    if (!std::isfinite(v))
        throw EncodingError(codingPath(), std::string("Unable to encode Double.") + (std::isnan(v) ? "nan" : "infinity") +
                                              " directly in JSON.");
    *node_ = JsonNode(v);
}

void JsonWriter::null() {
    *node_ = JsonNode();
    // Keeps writeChild from turning this null into an empty object.
    explicitNull_ = true;
}

void write(JsonWriter& w, double v) { w.value(v); }
void write(JsonWriter& w, std::string_view v) { w.value(v); }

}  // namespace klipo
