/*
 * Locates an accent colour set and turns its JSON into one colour. findAccentColorset only builds
 * the path of the JSON file; parseColorset reads it, goes down from the list of variants to one
 * variant's components, and hands each channel to component. A missing or wrongly typed step on
 * the way down gives no colour at all, whereas a single bad channel just takes its default.
 */
#include "render/brand/BrandColorsetParser.hpp"

#include <charconv>
#include <cstdint>

#include "core/support/JSONValue.hpp"
#include "core/support/JsonCoding.hpp"
#include "render/brand/AppFolder.hpp"

namespace klipo {

namespace fs = std::filesystem;

namespace {

// Null in gives null out, so a failed member lookup can be passed straight in.
const JSONValue::Object* asObject(const JSONValue* v) { return v ? std::get_if<JSONValue::Object>(&v->value) : nullptr; }

const JSONValue* member(const JSONValue::Object& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &it->second;
}

// Exactly 1 counts as full on the unit scale: 204 becomes 0.8, but 1 stays 1. Negative values pass
// unchanged.
double onUnitScale(double v) { return v > 1 ? v / 255 : v; }

}  // namespace

std::optional<fs::path> BrandColorsetParser::findAccentColorset(const fs::path& under) {
    if (under.extension() == ".colorset") return under / "Contents.json";
    if (!AppFolder::isFolder(under)) return std::nullopt;
    for (const AppFolder::Entry& e : AppFolder::walk(under))
        if (e.path.filename() == "AccentColor.colorset") return e.path / "Contents.json";
    return std::nullopt;
}

std::optional<RGBAColor> BrandColorsetParser::parseColorset(const fs::path& url) {
    std::optional<std::string> bytes = AppFolder::readRegularFile(url, maxContentsBytes);
    if (!bytes) return std::nullopt;
    JSONValue root;
    try {
        root = decode<JSONValue>(*bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const JSONValue::Object* document = asObject(&root);
    if (!document) return std::nullopt;
    const JSONValue* colors = member(*document, "colors");
    const auto* variants = colors ? std::get_if<JSONValue::Array>(&colors->value) : nullptr;
    if (!variants || variants->empty()) return std::nullopt;
    std::vector<const JSONValue::Object*> objects;
    for (const JSONValue& v : *variants) {
        const JSONValue::Object* o = asObject(&v);
        if (!o) return std::nullopt;  // not an array of objects
        objects.push_back(o);
    }
    const JSONValue::Object* chosen = objects.front();
    // Only the presence of the key counts, so a variant with an empty "appearances" is passed over
    // too.
    for (const JSONValue::Object* o : objects) {
        if (!member(*o, "appearances")) {
            chosen = o;
            break;
        }
    }
    const JSONValue::Object* color = asObject(member(*chosen, "color"));
    const JSONValue::Object* components = color ? asObject(member(*color, "components")) : nullptr;
    if (!components) return std::nullopt;
    // Missing or unparsable channels become 0 and alpha becomes 1, so an empty components object
    // gives opaque black.
    return RGBAColor(component(member(*components, "red")).value_or(0), component(member(*components, "green")).value_or(0),
                     component(member(*components, "blue")).value_or(0), component(member(*components, "alpha")).value_or(1));
}

std::optional<double> BrandColorsetParser::component(const JSONValue* value) {
    if (!value) return std::nullopt;
    if (const double* number = std::get_if<double>(&value->value)) return onUnitScale(*number);
    if (const std::string* text = std::get_if<std::string>(&value->value)) return component(std::string_view(*text));
    return std::nullopt;
}

std::optional<double> BrandColorsetParser::component(std::string_view text) {
    // Spaces and tabs only: a line break is part of the value.
    std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::nullopt;
    // For " 0x80" and a trailing tab, first is 1 and the last match is 4, which keeps 4
    // characters.
    text = text.substr(first, text.find_last_not_of(" \t") - first + 1);

    // Hexadecimal is divided by 255 whatever its size: "0x01" is 1/255, while the decimal "1" is a
    // full channel.
    if (text.starts_with("0x") || text.starts_with("0X")) {
        std::string_view rest = text.substr(2);
        bool negative = false;
        // The sign may follow the prefix, so "0x-10" gives -16/255; from_chars would refuse a
        // plus.
        if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
            negative = rest.front() == '-';
            rest.remove_prefix(1);
        }
        std::int64_t n = 0;
        auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), n, 16);
        // from_chars stops at the first character it cannot use, so without the end check "0x8G"
        // would pass as 8.
        if (rest.empty() || error != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
        return double(negative ? -n : n) / 255;
    }
    // A plus sign is allowed as in a decimal literal; from_chars takes none.
    if (text.size() > 1 && text.front() == '+' && text[1] != '+' && text[1] != '-') text.remove_prefix(1);
    double v = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return onUnitScale(v);
}

}  // namespace klipo
