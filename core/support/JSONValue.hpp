#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace klipo {

class JsonReader;
class JsonWriter;

// A free-form JSON value. Every number is a double; objects compare as maps.
struct JSONValue {
    using Object = std::map<std::string, JSONValue>;
    using Array = std::vector<JSONValue>;
    struct Null {
        bool operator==(const Null&) const = default;
    };

    // Case order matters: it is the order decoding tries.
    std::variant<std::string, double, bool, Object, Array, Null> value = Null{};

    JSONValue() = default;
    JSONValue(std::string s) : value(std::move(s)) {}
    JSONValue(const char* s) : value(std::string(s)) {}
    JSONValue(double d) : value(d) {}
    JSONValue(bool b) : value(b) {}
    JSONValue(Object o) : value(std::move(o)) {}
    JSONValue(Array a) : value(std::move(a)) {}

    static JSONValue null() { return JSONValue(); }

    bool isNull() const { return std::holds_alternative<Null>(value); }
    std::optional<std::string> stringValue() const;
    std::optional<double> doubleValue() const;

    bool operator==(const JSONValue&) const = default;
};

void read(const JsonReader& r, JSONValue& out);
void write(JsonWriter& w, const JSONValue& v);

}  // namespace klipo
