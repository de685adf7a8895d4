#include "core/tests/composition/AllocationCounting.hpp"

#include <cstdlib>
#include <new>

// Every allocation of the test program comes through here; only those of a
// thread inside bytesAllocatedBy are counted. Kept in a file of its own so no
// caller sees free() paired with operator new.
namespace {
thread_local bool counting = false;
thread_local std::size_t counted = 0;
}  // namespace

void* operator new(std::size_t size) {
    if (counting) counted += size;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace klipo::testing {

std::size_t bytesAllocatedBy(const std::function<void()>& work) {
    counted = 0;
    counting = true;
    work();
    counting = false;
    return counted;
}

}  // namespace klipo::testing
