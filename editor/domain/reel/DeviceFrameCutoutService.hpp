#pragma once

#include <cstdint>
#include <filesystem>

#include "render/assets/AlphaCutout.hpp"

namespace klipo {

// Finds the transparent screen hole of a device frame picture the user
// imports. Errors reach the caller as the detection throws them.
class DeviceFrameCutoutService {
public:
    virtual ~DeviceFrameCutoutService() = default;
    virtual AlphaCutout::Result detect(const std::filesystem::path& pngAt) const = 0;
};

class DeviceFrameCutoutServiceImpl final : public DeviceFrameCutoutService {
public:
    // An 8-bit alpha: antialiased frame edges count as frame.
    static constexpr std::uint8_t alphaThreshold = 16;

    AlphaCutout::Result detect(const std::filesystem::path& pngAt) const override {
        return AlphaCutout::detect(pngAt, alphaThreshold);
    }
};

}  // namespace klipo
