#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace klipo {

// The JSON reader's structured error. The coding path lists object keys and
// array positions ("Index 0"), outermost first.
class DecodingError : public std::runtime_error {
public:
    enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

    DecodingError(Kind kind, std::vector<std::string> codingPath, std::string debugDescription,
                  std::string key = {});

    Kind kind;
    std::vector<std::string> codingPath;
    std::string debugDescription;
    std::string key;  // the missing key, for keyNotFound

    // The path joined by "."; "root" when empty.
    std::string pathString() const;
};

// The JSON writer's error: a value JSON cannot hold (NaN, infinity).
class EncodingError : public std::runtime_error {
public:
    EncodingError(std::vector<std::string> codingPath, std::string debugDescription);

    std::vector<std::string> codingPath;
    std::string debugDescription;
};

std::string joinCodingPath(const std::vector<std::string>& path);

}  // namespace klipo
