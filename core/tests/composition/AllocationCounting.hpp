#pragma once

#include <cstddef>
#include <functional>

namespace klipo::testing {

// Bytes asked of the global operator new by this thread while `work` runs.
std::size_t bytesAllocatedBy(const std::function<void()>& work);

}  // namespace klipo::testing
