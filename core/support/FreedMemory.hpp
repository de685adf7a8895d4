#pragma once

namespace klipo {

// Hands the pages the allocator keeps free back to the system. The
// allocator holds on to memory a finished job freed (an export's frames,
// a closed document's pictures) for the next allocation; a long session
// would otherwise keep its largest moment resident. Cheap when little is
// free; callers use it after work that freed much.
void returnFreedMemory();

}  // namespace klipo
