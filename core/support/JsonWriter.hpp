/*
 * Turns typed values into a tree of JsonNode. A call to encode makes the root node and a writer
 * over it; field and element add a slot, wrap it in a short-lived child writer and pass it to the
 * write overload for the value's type, which recurses until a leaf is stored. Child writers point
 * back at their parent, so a leaf that fails can name its whole path.
 */
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/JsonEnum.hpp"
#include "core/support/JsonError.hpp"
#include "core/support/JsonNode.hpp"

namespace klipo {

// Builds one node of an output document. Every document type writes through
// `write(JsonWriter&, const T&)`; absent optionals and "written only when"
// rules live here:
//
//   w.field("color", v.color);
//   w.fieldUnlessEqual("opacity", v.opacity, 1.0);
//   w.fieldUnlessEmpty("layers", v.layers);
//
// A type that writes no field at all comes out as an empty object.
class JsonWriter {
public:
    explicit JsonWriter(JsonNode& target) : node_(&target) {}
    // Borrows the target and the parent, so both must outlive this writer.
    JsonWriter(JsonNode& target, const JsonWriter& parent, std::string key)
        : node_(&target), parent_(&parent), key_(std::move(key)) {}

    // The whole document for `value`.
    template <class T>
    static JsonNode encode(const T& value) {
        JsonNode root;
        JsonWriter writer(root);
        writeChild(writer, value);
        return root;
    }

    JsonNode& node() { return *node_; }
    std::vector<std::string> codingPath() const;

    template <class T>
    void field(std::string_view key, const T& value);
    // Absent means no key at all, not a null.
    template <class T>
    void field(std::string_view key, const std::optional<T>& value) {
        if (value) field(key, *value);
    }
    template <class T, class U>
    void fieldUnlessEqual(std::string_view key, const T& value, const U& omitted) {
        // NaN equals nothing, itself included, so a NaN double is not omitted and fails in
        // value(double).
        if (!(value == omitted)) field(key, value);
    }
    template <class C>
    void fieldUnlessEmpty(std::string_view key, const C& container) {
        if (!container.empty()) field(key, container);
    }

    // Leaves. A non-finite double fails with EncodingError.
    void value(bool v);
    void value(std::int64_t v);
    void value(std::uint64_t v);
    void value(double v);
    void value(std::string_view v);
    void null();

    // Appends an element to this node, which becomes an array.
    template <class T>
    void element(const T& value);
    void makeArray() { node_->makeArray(); }
    void makeObject() { node_->makeObject(); }

private:
    JsonNode* node_;
    const JsonWriter* parent_ = nullptr;
    std::string key_;
    bool explicitNull_ = false;

    template <class T>
    static void writeChild(JsonWriter& child, const T& value);
    void appendPath(std::vector<std::string>& path) const;
};

// ---- leaf and container writers --------------------------------------

void write(JsonWriter& w, double v);
void write(JsonWriter& w, std::string_view v);
inline void write(JsonWriter& w, const std::string& v) { w.value(std::string_view(v)); }
// Without this overload a literal would be ambiguous between std::string_view and std::string. The
// pointer must not be null.
inline void write(JsonWriter& w, const char* v) { w.value(std::string_view(v)); }

// Takes exactly bool, so that a pointer or a number cannot convert into it.
template <class B>
    requires std::same_as<B, bool>
void write(JsonWriter& w, B v) {
    w.value(static_cast<bool>(v));
}

// Widens by signedness, so int -1 goes out as std::int64_t and a large std::uint64_t keeps its
// value. A char is written as its number.
template <std::integral I>
    requires(!std::same_as<I, bool>)
void write(JsonWriter& w, I v) {
    if constexpr (std::is_signed_v<I>)
        w.value(static_cast<std::int64_t>(v));
    else
        w.value(static_cast<std::uint64_t>(v));
}

template <JsonEnumType E>
void write(JsonWriter& w, E v) {
    w.value(enumName(v));
}

template <class T>
void write(JsonWriter& w, const std::vector<T>& items);
template <class T>
void write(JsonWriter& w, const std::optional<T>& v);
template <class T>
void write(JsonWriter& w, const std::map<std::string, T, std::less<>>& m);
template <class T>
void write(JsonWriter& w, const std::map<std::string, T>& m);

// ---- definitions -----------------------------------------------------

template <class T>
void JsonWriter::writeChild(JsonWriter& child, const T& value) {
    // Argument-dependent lookup finds the overload at instantiation, so a klipo type may declare
    // its write after this header.
    write(child, value);
    // A record that wrote no field is still an object, never null.
    if (child.node_->isNull() && !child.explicitNull_) child.node_->makeObject();
}

template <class T>
void JsonWriter::field(std::string_view key, const T& value) {
    auto& object = node_->makeObject();
    JsonNode& slot = object[std::string(key)];
    // Clears what an earlier write of the same key left, so that the last one replaces it and
    // writeChild's null test sees only this write.
    slot = JsonNode();
    JsonWriter child(slot, *this, std::string(key));
    writeChild(child, value);
}

template <class T>
void JsonWriter::element(const T& value) {
    auto& array = node_->makeArray();
    array.emplace_back();
    // The size is read after the append: the third element sees 3 and becomes "Index 2".
    JsonWriter child(array.back(), *this, "Index " + std::to_string(array.size() - 1));
    writeChild(child, value);
}

template <class T>
void write(JsonWriter& w, const std::vector<T>& items) {
    // Needed for an empty vector, which writeChild would otherwise turn into an object.
    w.makeArray();
    for (const auto& item : items) w.element(item);
}

// An absent element holds its place: 1, nothing, 3 becomes [1,null,3].
template <class T>
void write(JsonWriter& w, const std::optional<T>& v) {
    if (v)
        write(w, *v);
    else
        w.null();
}

template <class Map>
void writeMap(JsonWriter& w, const Map& m) {
    w.makeObject();
    // An absent optional picks field's optional overload, so its key is dropped.
    for (const auto& [key, value] : m) w.field(key, value);
}

template <class T>
void write(JsonWriter& w, const std::map<std::string, T, std::less<>>& m) {
    writeMap(w, m);
}
template <class T>
void write(JsonWriter& w, const std::map<std::string, T>& m) {
    writeMap(w, m);
}

}  // namespace klipo
