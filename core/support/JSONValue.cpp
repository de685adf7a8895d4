/*
 * Converts free-form values to and from JSON. Reading picks a case by the node's kind and, for
 * containers, uses the generic vector and map readers, which come back here for each child.
 * Writing visits the variant and passes other payloads to the writer's overloads.
 */
#include "core/support/JSONValue.hpp"

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

std::optional<std::string> JSONValue::stringValue() const {
    if (auto s = std::get_if<std::string>(&value)) return *s;
    return std::nullopt;
}

std::optional<double> JSONValue::doubleValue() const {
    if (auto d = std::get_if<double>(&value)) return *d;
    return std::nullopt;
}

void read(const JsonReader& r, JSONValue& out) {
    // null, bool, number, string, array, object: the first that fits decides.
    if (r.isNull()) {
        out = JSONValue();
    } else if (r.isBool()) {
        out = JSONValue(r.readBool());
    } else if (r.isNumber()) {
        // Integers become doubles here, so those beyond 2^53 can round: 9007199254740993 is stored
        // as 9007199254740992.
        out = JSONValue(r.readDouble());
    } else if (r.isString()) {
        out = JSONValue(r.readString());
    } else if (r.isArray()) {
        JSONValue::Array items;
        read(r, items);
        out = JSONValue(std::move(items));
    } else if (r.isObject()) {
        JSONValue::Object members;
        read(r, members);
        out = JSONValue(std::move(members));
    } else {
        r.dataCorrupted("Unsupported JSON value");
    }
}

void write(JsonWriter& w, const JSONValue& v) {
    std::visit(
        [&](const auto& payload) {
            using P = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<P, JSONValue::Null>)
                w.null();
            else if constexpr (std::is_same_v<P, JSONValue::Object>) {
                // Called before the loop because an object without members never enters it and
                // would otherwise not be marked as an object.
                w.makeObject();
                for (const auto& [key, member] : payload) w.field(key, member);
            } else
                write(w, payload);
        },
        v.value);
}

}  // namespace klipo
