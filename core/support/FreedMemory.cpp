/*
 * Trims glibc's heap on request; under other C libraries does nothing.
 */
#include "core/support/FreedMemory.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace klipo {

void returnFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace klipo
