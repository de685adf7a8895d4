// The installer helper pkexec runs as root: it places the engine a user
// unpacked into their private staging folder under the fixed system folder.
// Its whole interface is one argument, the staging folder, and the caller's
// user id that pkexec sets; the destination is built in.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/support/Failure.hpp"
#include "core/support/Files.hpp"
#include "editor/toolchain/staging/StagedEngine.hpp"

namespace {

constexpr const char* destination = "/usr/local/bin";

int fail(const std::string& why, int status) {
    std::fprintf(stderr, "klipo-install-engine: %s\n", why.c_str());
    return status;
}

std::optional<uid_t> callerUid() {
    const char* text = std::getenv("PKEXEC_UID");
    if (!text) return std::nullopt;
    std::string_view digits(text);
    unsigned long value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (value > static_cast<unsigned long>(static_cast<uid_t>(-1) - 1)) return std::nullopt;
    return static_cast<uid_t>(value);
}

// mkdir -p, one component at a time.
bool makeFolders(const std::string& path) {
    for (std::size_t slash = 1; slash != std::string::npos;) {
        slash = path.find('/', slash + 1);
        std::string prefix = path.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    ::umask(022);
    if (argc != 2) return fail("usage: klipo-install-engine STAGING-FOLDER", 2);
    std::optional<uid_t> owner = callerUid();
    if (!owner) return fail("must be started through pkexec", 2);
    std::string staging = argv[1];
    if (!staging.starts_with('/')) return fail("the staging folder must be an absolute path", 2);

    klipo::FileDescriptor from{::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (from.fd < 0) return fail("cannot open the staging folder: " + std::string(std::strerror(errno)), 1);
    if (!makeFolders(destination)) return fail(std::string("cannot create ") + destination, 1);
    klipo::FileDescriptor to{::open(destination, O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (to.fd < 0) return fail(std::string("cannot open ") + destination, 1);
    try {
        klipo::StagedEngine::install(from.fd, to.fd, *owner);
    } catch (const klipo::Failure& failure) {
        return fail(failure.message(), 1);
    }
    return 0;
}
