#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace klipo {

// A parsed or to-be-written JSON document. Integers keep their exact 64-bit
// value; object keys are kept sorted by code point (UTF-8 byte order).
class JsonNode {
public:
    using Array = std::vector<JsonNode>;
    using Object = std::map<std::string, JsonNode, std::less<>>;

    enum class Type { null, boolean, integer, unsignedInteger, floating, string, array, object };

    JsonNode() = default;
    explicit JsonNode(bool b) : value_(b) {}
    explicit JsonNode(std::int64_t i) : value_(i) {}
    explicit JsonNode(std::uint64_t u);
    explicit JsonNode(double d) : value_(d) {}
    explicit JsonNode(std::string s) : value_(std::move(s)) {}
    explicit JsonNode(Array a) : value_(std::move(a)) {}
    explicit JsonNode(Object o) : value_(std::move(o)) {}

    Type type() const { return static_cast<Type>(value_.index()); }
    bool isNull() const { return type() == Type::null; }
    bool isBool() const { return type() == Type::boolean; }
    bool isNumber() const {
        auto t = type();
        return t == Type::integer || t == Type::unsignedInteger || t == Type::floating;
    }
    bool isString() const { return type() == Type::string; }
    bool isArray() const { return type() == Type::array; }
    bool isObject() const { return type() == Type::object; }

    bool boolValue() const { return std::get<bool>(value_); }
    std::int64_t intValue() const { return std::get<std::int64_t>(value_); }
    std::uint64_t unsignedValue() const { return std::get<std::uint64_t>(value_); }
    double floatValue() const { return std::get<double>(value_); }
    // Any number as the nearest double.
    double numberAsDouble() const;
    const std::string& stringValue() const { return std::get<std::string>(value_); }
    const Array& arrayValue() const { return std::get<Array>(value_); }
    Array& arrayValue() { return std::get<Array>(value_); }
    const Object& objectValue() const { return std::get<Object>(value_); }
    Object& objectValue() { return std::get<Object>(value_); }

    // Turns a null node into an empty object or array; used by the writer.
    Object& makeObject();
    Array& makeArray();

    // nullptr when absent or when this is not an object.
    const JsonNode* find(std::string_view key) const;

    bool operator==(const JsonNode&) const = default;

    // Pretty form, two-space indent, keys sorted; or compact, without any
    // added white space. Doubles in shortest round-trip form, whole values
    // without a fraction.
    std::string dump(bool escapeSlashes, bool compact = false) const;

    // Strict RFC 8259 parse with nesting capped at maxDepth. Throws
    // DecodingError (dataCorrupted) for malformed or too-deep input.
    static JsonNode parse(std::string_view text);

    static constexpr int maxDepth = 512;

private:
    std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object> value_;
};

}  // namespace klipo
