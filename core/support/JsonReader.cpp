/*
 * Checks the kind of a node, converts its value and turns a mismatch into a DecodingError that
 * names the place. Readers borrow their node and their parent reader, and the path is put together
 * only when asked for, by following the parents. The error helpers do not return, so code after a
 * check can rely on the kind just tested.
 */
#include "core/support/JsonReader.hpp"

#include <charconv>
#include <cmath>

namespace klipo {

// Recurses to the parent before adding its own part, which puts the outermost first. The root has
// no parent and adds nothing, so an error there has an empty path.
void JsonReader::appendPath(std::vector<std::string>& path) const {
    if (!parent_) return;
    parent_->appendPath(path);
    path.push_back(isIndex_ ? "Index " + std::to_string(index_) : std::string(key_));
}

std::vector<std::string> JsonReader::codingPath() const {
    std::vector<std::string> path;
    appendPath(path);
    return path;
}

std::string JsonReader::foundDescription() const {
    switch (node_->type()) {
        case JsonNode::Type::null: return "null";
        case JsonNode::Type::boolean: return "a boolean";
        case JsonNode::Type::integer:
        case JsonNode::Type::unsignedInteger:
        case JsonNode::Type::floating: return "a number";
        case JsonNode::Type::string: return "a string";
        case JsonNode::Type::array: return "an array";
        case JsonNode::Type::object: return "a dictionary";
    }
    return "a value";
}

void JsonReader::typeMismatch(std::string_view expectedType) const {
    // Null is reported as a missing value rather than a wrong type. This call throws, so the
    // mismatch below concerns only non-null nodes.
    if (isNull()) valueNotFound(expectedType);
    throw DecodingError(DecodingError::Kind::typeMismatch, codingPath(),
                        "Expected to decode " + std::string(expectedType) + " but found " + foundDescription() +
                            " instead.");
}

void JsonReader::valueNotFound(std::string_view expectedType) const {
    throw DecodingError(DecodingError::Kind::valueNotFound, codingPath(),
                        "Expected " + std::string(expectedType) + " value but found null instead.");
}

void JsonReader::keyNotFound(std::string_view key) const {
    // The path is that of the object lacking the key. The key travels separately because the error
    // builds its message from it.
    throw DecodingError(DecodingError::Kind::keyNotFound, codingPath(),
                        "No value associated with key \"" + std::string(key) + "\".", std::string(key));
}

void JsonReader::dataCorrupted(std::string description) const {
    throw DecodingError(DecodingError::Kind::dataCorrupted, codingPath(), std::move(description));
}

void JsonReader::requireObject() const {
    if (!node_->isObject()) typeMismatch("Dictionary<String, Any>");
}

void JsonReader::requireArray() const {
    if (!node_->isArray()) typeMismatch("Array<Any>");
}

bool JsonReader::contains(std::string_view key) const {
    requireObject();
    return node_->find(key) != nullptr;
}

bool JsonReader::hasValue(std::string_view key) const {
    // Needed before find, which returns nullptr for a non-object too; optional would then take a
    // wrong type for an absent key and silently keep the default.
    requireObject();
    const JsonNode* child = node_->find(key);
    return child && !child->isNull();
}

std::string JsonReader::lenientString(std::string_view key) const {
    // The leniency covers the member only: a node that is not an object still throws.
    requireObject();
    const JsonNode* child = node_->find(key);
    return child && child->isString() ? child->stringValue() : std::string();
}

JsonReader JsonReader::member(std::string_view key) const {
    requireObject();
    // Searches the map directly because the child needs the stored key; the caller's view may
    // refer to a shorter-lived string.
    auto it = node_->objectValue().find(key);
    if (it == node_->objectValue().end()) keyNotFound(key);
    // The key view points into the document, which outlives every reader.
    return JsonReader(it->second, *this, std::string_view(it->first));
}

std::vector<std::string> JsonReader::keys() const {
    requireObject();
    std::vector<std::string> out;
    out.reserve(node_->objectValue().size());
    for (const auto& [key, value] : node_->objectValue()) out.push_back(key);
    return out;
}

std::size_t JsonReader::size() const {
    requireArray();
    return node_->arrayValue().size();
}

JsonReader JsonReader::element(std::size_t index) const {
    requireArray();
    // An index past the end raises std::out_of_range, not DecodingError, so bound it by size() as
    // the vector reader does.
    return JsonReader(node_->arrayValue().at(index), *this, index);
}

bool JsonReader::readBool() const {
    if (!node_->isBool()) typeMismatch("Bool");
    return node_->boolValue();
}

double JsonReader::readDouble() const {
    // Integer nodes count as numbers too, so 3 reads as 3.0.
    if (!node_->isNumber()) typeMismatch("Double");
    return node_->numberAsDouble();
}

// Gives the shortest exact form for messages: 2.5 stays "2.5", where std::to_string would print
// "2.500000".
static std::string numberText(double d) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
    return std::string(buffer, result.ptr);
}

std::int64_t JsonReader::readInt64() const {
    switch (node_->type()) {
        case JsonNode::Type::integer: return node_->intValue();
        // Unsigned nodes exist only for values above the signed maximum, so none can fit.
        case JsonNode::Type::unsignedInteger:
            dataCorrupted("Parsed JSON number <" + std::to_string(node_->unsignedValue()) + "> does not fit in Int.");
        case JsonNode::Type::floating: {
            // 3.0 is an integer; 2.5 and 1e300 are not.
            double d = node_->floatValue();
            // The upper bound is exclusive because the largest int64 has no exact double and would
            // round up to 2^63, which the cast cannot hold. The lower bound, -2^63, is exact and
            // accepted. NaN fails the first test, as it differs from itself.
            if (std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
                dataCorrupted("Parsed JSON number <" + numberText(d) + "> does not fit in Int.");
            return static_cast<std::int64_t>(d);
        }
        default: typeMismatch("Int");
    }
}

std::uint64_t JsonReader::readUInt64() const {
    switch (node_->type()) {
        case JsonNode::Type::integer:
            // Without this test the cast would wrap -1 to 18446744073709551615.
            if (node_->intValue() < 0)
                dataCorrupted("Parsed JSON number <" + std::to_string(node_->intValue()) + "> does not fit in UInt64.");
            return static_cast<std::uint64_t>(node_->intValue());
        case JsonNode::Type::unsignedInteger: return node_->unsignedValue();
        case JsonNode::Type::floating: {
            double d = node_->floatValue();
            // The limit is 2^64, exclusive for the same reason as in readInt64. Negative zero is
            // not below 0 and reads as 0.
            if (std::trunc(d) != d || d < 0 || d >= 18446744073709551616.0)
                dataCorrupted("Parsed JSON number <" + numberText(d) + "> does not fit in UInt64.");
            return static_cast<std::uint64_t>(d);
        }
        default: typeMismatch("UInt64");
    }
}

std::string JsonReader::readString() const {
    if (!node_->isString()) typeMismatch("String");
    return node_->stringValue();
}

// The assignment happens after the checked read, so out keeps its old value when the read throws.
void read(const JsonReader& r, bool& out) { out = r.readBool(); }
void read(const JsonReader& r, double& out) { out = r.readDouble(); }
void read(const JsonReader& r, std::string& out) { out = r.readString(); }

}  // namespace klipo
