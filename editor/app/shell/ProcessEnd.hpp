#pragma once

#include <chrono>

namespace klipo {

// Ending the process at once, as the program's teardown must when a thread
// may still be using what its statics and exit handlers would tear down.
struct ProcessEnd {
    // Ends the process with `status` without its statics going. The hidden
    // files its HeldFiles hold (the temporaries of saves, the claims of
    // exports) are removed, and what the standard streams (and any other
    // open stream) still hold is written out first, for up to
    // `kFlushPatience` together: a share that hangs, a stream whose reader
    // stopped, or whose lock a thread blocked writing to it holds, never
    // keeps the process from ending.
    [[noreturn]] static void now(int status);

    static constexpr std::chrono::milliseconds kFlushPatience{500};
};

}  // namespace klipo
