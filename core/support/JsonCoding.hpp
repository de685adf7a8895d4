#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/support/Files.hpp"
#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

// The two writer configurations, never mixed: the generic one (`klipo`) and
// the composition bundle's save, which escapes "/" as "\/". Both are
// pretty-printed with keys sorted by code point, unless `compact` asks for
// the form without added white space.
struct JsonEncoder {
    bool escapeSlashes = false;
    bool compact = false;

    static JsonEncoder klipo() { return JsonEncoder{false}; }
    static JsonEncoder bundle() { return JsonEncoder{true}; }

    template <class T>
    std::string encode(const T& value) const {
        return JsonWriter::encode(value).dump(escapeSlashes, compact);
    }
};

// decode(from:): one value of T from JSON bytes. Throws DecodingError.
template <class T>
T decode(std::string_view bytes) {
    JsonNode root = JsonNode::parse(bytes);
    return JsonReader(root).decode<T>();
}

// decode(fromFile:): reads the whole regular file (at most `maxBytes`), then
// decodes.
template <class T>
T decodeFromFile(const std::filesystem::path& path,
                 std::size_t maxBytes = std::numeric_limits<std::size_t>::max()) {
    return decode<T>(readFile(path, maxBytes));
}

// encodedJSON(): pretty, sorted keys, slashes unescaped.
template <class T>
std::string encodedJSON(const T& value) {
    return JsonEncoder::klipo().encode(value);
}

// write(toFile:): encodedJSON, then an atomic replace of the file.
template <class T>
void writeJSON(const T& value, const std::filesystem::path& path) {
    writeFileAtomically(path, encodedJSON(value));
}

}  // namespace klipo
