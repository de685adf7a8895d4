#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/support/JsonEnum.hpp"
#include "core/support/JsonError.hpp"
#include "core/support/JsonNode.hpp"

namespace klipo {

// A cursor over one node of a parsed document that knows its coding path.
// Every document type reads through `read(const JsonReader&, T&)`; key
// lookups, type checks and defaults live here and nowhere else.
//
//   r.optional("key", v.field);   // missing or null keeps the default
//   r.required("key", v.field);   // missing: keyNotFound; null: valueNotFound
//
// Child readers point at their parent, so they must not outlive it.
class JsonReader {
public:
    explicit JsonReader(const JsonNode& node) : node_(&node) {}
    JsonReader(const JsonNode& node, const JsonReader& parent, std::string_view key)
        : node_(&node), parent_(&parent), key_(key) {}
    JsonReader(const JsonNode& node, const JsonReader& parent, std::size_t index)
        : node_(&node), parent_(&parent), index_(index), isIndex_(true) {}

    const JsonNode& node() const { return *node_; }
    std::vector<std::string> codingPath() const;

    bool isNull() const { return node_->isNull(); }
    bool isObject() const { return node_->isObject(); }
    bool isArray() const { return node_->isArray(); }
    bool isString() const { return node_->isString(); }
    bool isNumber() const { return node_->isNumber(); }
    bool isBool() const { return node_->isBool(); }

    // Object members. Each fails with typeMismatch when this is not an object.
    bool contains(std::string_view key) const;  // present, even as null
    bool hasValue(std::string_view key) const;  // present and not null
    JsonReader member(std::string_view key) const;  // keyNotFound when absent
    // The string at `key`; empty when it is missing, null or not a string.
    // Discriminators such as "kind" read so never fail: an odd value picks
    // the type's fallback case.
    std::string lenientString(std::string_view key) const;
    std::vector<std::string> keys() const;

    // Array elements. Each fails with typeMismatch when this is not an array.
    std::size_t size() const;
    JsonReader element(std::size_t index) const;

    // Leaves: fail with typeMismatch, or valueNotFound for null.
    bool readBool() const;
    double readDouble() const;
    std::int64_t readInt64() const;
    std::uint64_t readUInt64() const;
    std::string readString() const;

    template <class T>
    T decode() const {
        T value{};
        read(*this, value);
        return value;
    }

    template <class T>
    void required(std::string_view key, T& out) const;
    template <class T>
    void optional(std::string_view key, T& out) const;
    // Like optional, but a present value is handed to `convert` (a function of
    // the decoded value) so decoders can clamp without repeating the lookup.
    template <class T, class F>
    void optional(std::string_view key, T& out, F&& convert) const;

    [[noreturn]] void typeMismatch(std::string_view expectedType) const;
    [[noreturn]] void valueNotFound(std::string_view expectedType) const;
    [[noreturn]] void keyNotFound(std::string_view key) const;
    [[noreturn]] void dataCorrupted(std::string description) const;

    // "a string", "a number", ... for messages.
    std::string foundDescription() const;

private:
    const JsonNode* node_;
    const JsonReader* parent_ = nullptr;
    std::string_view key_;
    std::size_t index_ = 0;
    bool isIndex_ = false;

    void requireObject() const;
    void requireArray() const;
    void appendPath(std::vector<std::string>& path) const;
};

// ---- leaf and container readers --------------------------------------

void read(const JsonReader& r, bool& out);
void read(const JsonReader& r, double& out);
void read(const JsonReader& r, std::string& out);

template <std::integral I>
    requires(!std::same_as<I, bool>)
void read(const JsonReader& r, I& out);

template <JsonEnumType E>
void read(const JsonReader& r, E& out);

template <class T>
void read(const JsonReader& r, std::vector<T>& out);

template <class T>
void read(const JsonReader& r, std::optional<T>& out);

template <class T>
void read(const JsonReader& r, std::map<std::string, T, std::less<>>& out);
template <class T>
void read(const JsonReader& r, std::map<std::string, T>& out);

// A sum type stored flat, its case named by a discriminator: decodes into
// `out` the alternative named `kind` (`names` lists the alternatives in
// variant order; later ones may go unnamed), reading its fields from this
// same object through its own `read`. False, `out` unchanged, when no name
// matches.
template <class... T, std::size_t N>
bool readAlternative(const JsonReader& r, std::string_view kind, const std::array<std::string_view, N>& names,
                     std::variant<T...>& out);

// ---- definitions -----------------------------------------------------

template <std::size_t I, std::size_t N, class Variant>
void readAlternativeAt(const JsonReader& r, std::size_t index, Variant& out) {
    if constexpr (I < N) {
        if (I == index) {
            // Built aside, not emplaced: GCC judges a nested struct with
            // member initialisers not default-constructible inside a variant.
            std::variant_alternative_t<I, Variant> alternative{};
            read(r, alternative);
            out = std::move(alternative);
        } else {
            readAlternativeAt<I + 1, N>(r, index, out);
        }
    }
}

template <class... T, std::size_t N>
bool readAlternative(const JsonReader& r, std::string_view kind, const std::array<std::string_view, N>& names,
                     std::variant<T...>& out) {
    static_assert(N <= sizeof...(T));
    std::size_t index = 0;
    while (index < N && names[index] != kind) ++index;
    if (index == N) return false;
    readAlternativeAt<0, N>(r, index, out);
    return true;
}

template <std::integral I>
    requires(!std::same_as<I, bool>)
void read(const JsonReader& r, I& out) {
    if constexpr (std::is_signed_v<I>) {
        std::int64_t v = r.readInt64();
        if (v < static_cast<std::int64_t>(std::numeric_limits<I>::min()) ||
            v > static_cast<std::int64_t>(std::numeric_limits<I>::max()))
            r.dataCorrupted("Parsed JSON number <" + std::to_string(v) + "> does not fit.");
        out = static_cast<I>(v);
    } else {
        std::uint64_t v = r.readUInt64();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
            r.dataCorrupted("Parsed JSON number <" + std::to_string(v) + "> does not fit.");
        out = static_cast<I>(v);
    }
}

template <JsonEnumType E>
void read(const JsonReader& r, E& out) {
    if constexpr (JsonEnumWithFallback<E>) {
        if (!r.isString()) r.typeMismatch("String");
        out = enumFromName<E>(r.readString()).value_or(JsonEnum<E>::fallback);
    } else {
        std::string name = r.readString();
        auto value = enumFromName<E>(name);
        if (!value)
            r.dataCorrupted("Cannot initialize " + std::string(JsonEnum<E>::typeName) +
                            " from invalid String value " + name);
        out = *value;
    }
}

template <class T>
void read(const JsonReader& r, std::vector<T>& out) {
    std::size_t n = r.size();
    std::vector<T> items;
    items.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        JsonReader element = r.element(i);
        T value{};
        read(element, value);
        items.push_back(std::move(value));
    }
    out = std::move(items);
}

template <class T>
void read(const JsonReader& r, std::optional<T>& out) {
    if (r.isNull()) {
        out.reset();
        return;
    }
    T value{};
    read(r, value);
    out = std::move(value);
}

template <class Map>
void readMap(const JsonReader& r, Map& out) {
    Map result;
    for (const auto& key : r.keys()) {
        JsonReader child = r.member(key);
        typename Map::mapped_type value{};
        read(child, value);
        result.emplace(key, std::move(value));
    }
    out = std::move(result);
}

template <class T>
void read(const JsonReader& r, std::map<std::string, T, std::less<>>& out) {
    readMap(r, out);
}
template <class T>
void read(const JsonReader& r, std::map<std::string, T>& out) {
    readMap(r, out);
}

// A present value is decoded into a fresh T, never into the field's current
// value: a nested record's missing keys take that record's own defaults, not
// whatever default the enclosing record gave the field.
template <class T>
void JsonReader::required(std::string_view key, T& out) const {
    JsonReader child = member(key);
    if (child.isNull()) child.valueNotFound("non-null");
    out = child.decode<T>();
}

template <class T>
void JsonReader::optional(std::string_view key, T& out) const {
    if (!hasValue(key)) return;
    out = member(key).decode<T>();
}

template <class T, class F>
void JsonReader::optional(std::string_view key, T& out, F&& convert) const {
    if (!hasValue(key)) return;
    JsonReader child = member(key);
    T value{};
    read(child, value);
    out = convert(std::move(value));
}

}  // namespace klipo
