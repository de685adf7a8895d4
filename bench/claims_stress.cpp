// Saves from two processes into one folder at once: one whose file locks
// fail (a sandbox on a share mounted without locks) and one whose locks work
// (the host). Every save sweeps the folder's stale hidden files first, so
// each side judges the other's temporaries while they are made, and a third
// process sweeps it all the while (a host clean-up). A save that fails lost
// a race; the program prints how many did.
//
// Usage: klipo_stress_claims [saves per side] [runs] [folder]

#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "core/support/Files.hpp"
#include "core/support/HeldFiles.hpp"

namespace fs = std::filesystem;

namespace {

int noLocks(int, int) {
    errno = ENOLCK;
    return -1;
}

// How many of `saves` saves of `name` failed; the first failure is printed.
int save(const fs::path& folder, const char* name, int saves) {
    int failed = 0;
    for (int i = 0; i < saves; ++i) {
        try {
            klipo::writeFileAtomically(folder / name, std::to_string(i));
        } catch (const std::exception& error) {
            if (failed++ == 0) std::fprintf(stderr, "%s: %s\n", name, error.what());
        }
    }
    return failed;
}

}  // namespace

int main(int argc, char** argv) {
    const int saves = argc > 1 ? std::atoi(argv[1]) : 300;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 11;
    const fs::path folder = argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path() / "klipo-claims-stress";
    int failedRuns = 0, failedSaves = 0;
    for (int run = 0; run < runs; ++run) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        int ready[2];
        if (::pipe(ready) != 0) return 2;
        const pid_t sandbox = ::fork();
        if (sandbox == 0) {
            ::close(ready[0]);
            klipo::setFileLockFunctionForTesting(noLocks);
            ::close(ready[1]);
            const int failed = save(folder, "sandbox.json", saves);
            ::_exit(failed > 255 ? 255 : failed);
        }
        ::close(ready[1]);
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(ready[0], &byte, 1);
        ::close(ready[0]);
        const pid_t sweeper = ::fork();
        if (sweeper == 0) {
            for (;;) klipo::removeStaleHiddenFiles(folder);
        }
        const int hostFailed = save(folder, "host.json", saves);
        int status = 0;
        ::waitpid(sandbox, &status, 0);
        ::kill(sweeper, SIGKILL);
        ::waitpid(sweeper, nullptr, 0);
        const int sandboxFailed = WIFEXITED(status) ? WEXITSTATUS(status) : saves;
        failedSaves += hostFailed + sandboxFailed;
        if (hostFailed + sandboxFailed > 0) ++failedRuns;
    }
    fs::remove_all(folder);
    std::printf("runs %d of %d saves on each side: %d runs with a failed save, %d saves failed\n", runs, saves,
                failedRuns, failedSaves);
    return failedSaves == 0 ? 0 : 1;
}
