/*
 * Hashes bytes already in memory in one call, or a file piece by piece through a streaming state.
 * Both use seed 0, so a file's digest equals that of the same bytes passed as a string.
 */
#include "render/composition/ContentDigest.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <cerrno>
#include <memory>
#include <new>
#include <vector>

#include "core/support/Files.hpp"

namespace klipo {

std::uint64_t ContentDigest::of(std::string_view bytes) { return XXH64(bytes.data(), bytes.size(), 0); }

std::optional<std::uint64_t> ContentDigest::ofFile(const std::filesystem::path& path) {
    // Not blocking: a FIFO put in the file's place must not hang the read.
    const FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    struct stat st {};
    // Asks the open descriptor, not the path, so the answer is about the very file that is read
    // below.
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const std::unique_ptr<XXH64_state_t, decltype(&XXH64_freeState)> state(XXH64_createState(), &XXH64_freeState);
    if (!state) throw std::bad_alloc();
    XXH64_reset(state.get(), 0);
    std::vector<unsigned char> chunk(std::size_t(1) << 17);
    for (;;) {
        const ssize_t n = ::read(file.fd, chunk.data(), chunk.size());
        // A signal that interrupts the read is no failure: the same read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        // Zero bytes mean the end of the file, so an empty file yields the digest of no bytes, not
        // none.
        if (n == 0) return XXH64_digest(state.get());
        XXH64_update(state.get(), chunk.data(), std::size_t(n));
    }
}

}  // namespace klipo
