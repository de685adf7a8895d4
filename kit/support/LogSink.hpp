#pragma once

#include <string_view>

namespace klipo {

// The system log. A line is finished text, never a format: identifiers and
// labels from the flow may contain anything.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(std::string_view line) = 0;
};

}  // namespace klipo
