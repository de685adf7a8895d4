#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace klipo {

// Declares how an enumeration is spelled in JSON. Specialise per enum:
//
//   template <> struct JsonEnum<Easing> {
//       static constexpr std::string_view typeName = "Easing";
//       static constexpr std::pair<Easing, std::string_view> cases[] = {
//           {Easing::linear, "linear"}, {Easing::easeIn, "easeIn"}};
//       static constexpr Easing fallback = Easing::linear;  // optional
//   };
//
// Without `fallback`, an unknown string fails to decode; with it, an unknown
// string silently reads as the fallback case.
template <class E>
struct JsonEnum;

template <class E>
concept JsonEnumType = std::is_enum_v<E> && requires {
    JsonEnum<E>::typeName;
    JsonEnum<E>::cases;
};

template <class E>
concept JsonEnumWithFallback = JsonEnumType<E> && requires { JsonEnum<E>::fallback; };

template <JsonEnumType E>
constexpr std::string_view enumName(E value) {
    for (const auto& [c, name] : JsonEnum<E>::cases)
        if (c == value) return name;
    return {};
}

template <JsonEnumType E>
constexpr std::optional<E> enumFromName(std::string_view name) {
    for (const auto& [c, n] : JsonEnum<E>::cases)
        if (n == name) return c;
    return std::nullopt;
}

// Like enumFromName, and none for an absent text too.
template <JsonEnumType E>
std::optional<E> enumFromOptionalName(const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    return enumFromName<E>(*name);
}

// The accepted spellings joined by `separator`, in declaration order.
template <JsonEnumType E>
std::string enumNames(std::string_view separator = ", ") {
    std::string out;
    for (const auto& [c, n] : JsonEnum<E>::cases) {
        if (!out.empty()) out += separator;
        out += n;
    }
    return out;
}

}  // namespace klipo
