#include "core/tests/composition/AllocationCounting.hpp"

#include <cstdlib>
#include <new>

// Every allocation of the test program not over-aligned comes through here,
// in all its forms, so each pairs with its own release (a sanitizer
// checks that); only those of a thread inside bytesAllocatedBy are counted.
// Kept in a file of its own so no caller sees free() paired with operator new.
namespace {
thread_local bool counting = false;
thread_local std::size_t counted = 0;

void* allocate(std::size_t size) noexcept {
    if (counting) counted += size;
    return std::malloc(size ? size : 1);
}
void* allocateOrThrow(std::size_t size) {
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace klipo::testing {

std::size_t bytesAllocatedBy(const std::function<void()>& work) {
    counted = 0;
    counting = true;
    work();
    counting = false;
    return counted;
}

}  // namespace klipo::testing
