#pragma once

namespace klipo {

// Ending the process at once, as the program's teardown must when a thread
// may still be using what its statics and exit handlers would tear down.
struct ProcessEnd {
    // Ends the process with `status` without its statics going; what the
    // standard streams (and any other open stream) still hold is written
    // out first, so no buffered line for a pipe or a file is lost.
    [[noreturn]] static void now(int status);
};

}  // namespace klipo
