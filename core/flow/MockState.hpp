#pragma once

#include <map>
#include <optional>
#include <string>

#include "core/support/JSONValue.hpp"

namespace klipo {

// A mock state the app under recording starts a view with. Every field is
// optional, so `{}` is a complete state; payload values keep their JSON kind.
struct MockState {
    std::optional<std::string> viewModelType;
    std::optional<std::string> description;
    std::optional<std::map<std::string, JSONValue>> payload;

    bool operator==(const MockState&) const = default;
};

void read(const JsonReader& r, MockState& v);
void write(JsonWriter& w, const MockState& v);

}  // namespace klipo
