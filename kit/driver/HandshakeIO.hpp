#pragma once

#include <optional>
#include <string>

#include "core/flow/Handshake.hpp"

namespace klipo {

// Where the recorder hears from the app: the ready signal and the done report.
// Each write gives the description of its error when it fails.
class HandshakeIO {
public:
    virtual ~HandshakeIO() = default;
    virtual std::optional<std::string> writeReady() = 0;
    virtual std::optional<std::string> writeDone(const DoneReport& report) = 0;
};

}  // namespace klipo
