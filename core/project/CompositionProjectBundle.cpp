#include "core/project/CompositionProjectBundle.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "core/support/Failure.hpp"
#include "core/support/Files.hpp"
#include "core/support/JsonCoding.hpp"

namespace klipo {

namespace fs = std::filesystem;

namespace {

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Reads a regular file of at most `cap` bytes. Opening without blocking means
// a FIFO or device put in the document's place cannot hang the caller, and the
// cap holds even for a file that grows while it is read.
std::string readBoundedRegularFile(const fs::path& path, std::size_t cap) {
    Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0)
        throw fs::filesystem_error("cannot open file", path, std::error_code(errno, std::generic_category()));
    struct stat info {};
    if (::fstat(file.fd, &info) != 0)
        throw fs::filesystem_error("cannot read file", path, std::error_code(errno, std::generic_category()));
    if (!S_ISREG(info.st_mode))
        throw Failure("The composition document " + path.string() + " is not a regular file.");
    const std::string tooLarge = "The composition document " + path.string() + " is larger than " +
                                 std::to_string(cap >> 20) + " MiB.";
    if (static_cast<std::size_t>(info.st_size) > cap) throw Failure(tooLarge);

    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            throw fs::filesystem_error("cannot read file", path, std::error_code(errno, std::generic_category()));
        }
        if (n == 0) break;
        if (bytes.size() + static_cast<std::size_t>(n) > cap) throw Failure(tooLarge);
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

}  // namespace

fs::path CompositionProjectBundle::specURL(const fs::path& bundle) { return bundle / specName; }

fs::path CompositionProjectBundle::assetsURL(const fs::path& bundle) { return bundle / assetsDirName; }

bool CompositionProjectBundle::isBundle(const fs::path& url) {
    // "x.klipocomp/" names the folder x.klipocomp.
    const fs::path name = url.has_filename() ? url.filename() : url.parent_path().filename();
    if (name.extension() != "." + std::string(pathExtension)) return false;
    std::error_code error;
    return fs::symlink_status(specURL(url), error).type() != fs::file_type::not_found && !error;
}

CompositionSpec CompositionProjectBundle::read(const fs::path& bundle) {
    return decode<CompositionSpec>(readBoundedRegularFile(specURL(bundle), maxSpecBytes));
}

void CompositionProjectBundle::save(const CompositionSpec& spec, const fs::path& bundle) {
    writeFileAtomically(specURL(bundle), JsonEncoder::bundle().encode(spec));
}

}  // namespace klipo
