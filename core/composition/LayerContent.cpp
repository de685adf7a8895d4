/*
 * Reads and writes a layer's kind-tagged payload directly in the layer's own JSON object. Reading
 * picks the payload type from the "kind" string and sends anything unmatched to one shared error
 * reporter. Writing goes the other way and takes the name from the variant's index, so the order
 * of `kinds` must match the order of the variant's alternatives.
 */
#include "core/composition/LayerContent.hpp"

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

namespace {

template <class T>
T optionalPayload(const JsonReader& r, std::string_view key) {
    T payload{};
    r.optional(key, payload);
    return payload;
}

template <class T>
T requiredPayload(const JsonReader& r, std::string_view key) {
    T payload{};
    r.required(key, payload);
    return payload;
}

[[noreturn]] void unknownKind(const JsonReader& r, const std::string& kind) {
    std::string accepted;
    for (auto name : LayerContent::kinds) {
        if (!accepted.empty()) accepted += ", ";
        accepted += name;
    }
    std::string message = "Unknown layer kind \"" + kind + "\" \u2014 must be one of " + accepted + ".";
    // Neither `dataCorrupted` call may return: the function is [[noreturn]], and the second call
    // would use a message already moved from.
    if (r.contains("kind")) r.member("kind").dataCorrupted(std::move(message));
    // A missing kind is still reported at the "kind" key.
    JsonNode absent;
    JsonReader(absent, r, "kind").dataCorrupted(std::move(message));
}

}  // namespace

void read(const JsonReader& r, LayerContent& v) {
    std::string kind;
    // A missing kind leaves the string empty, which matches no branch and so ends in
    // `unknownKind`.
    r.optional("kind", kind);
    if (kind == "text")
        v.value = optionalPayload<TextContent>(r, "text");
    else if (kind == "device")
        v.value = optionalPayload<DeviceContent>(r, "device");
    else if (kind == "image")
        v.value = requiredPayload<ImageContent>(r, "image");
    else if (kind == "video")
        v.value = requiredPayload<VideoContent>(r, "video");
    else if (kind == "shape")
        v.value = optionalPayload<ShapeContent>(r, "shape");
    else if (kind == "fill")
        v.value = requiredPayload<BackgroundFill>(r, "fill");
    else
        unknownKind(r, kind);
}

void write(JsonWriter& w, const LayerContent& v) {
    const std::string_view kind = v.kindName();
    w.field("kind", kind);
    // The name serves as a value and then as a key: a text layer gets "kind": "text" followed by
    // its payload under "text".
    std::visit([&](const auto& payload) { w.field(kind, payload); }, v.value);
}

}  // namespace klipo
