/*
 * Computes a 64-bit digest of bytes in memory or of a regular file, with the same result for the
 * same content. Whole 32-byte stripes feed four running lanes, in as many calls as needed; the
 * remainder is then folded in once to finish. Lanes and byte count are the only state carried
 * between calls.
 */
#include "core/support/ContentDigest.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/support/Files.hpp"

namespace klipo {

namespace {

constexpr std::uint64_t P1 = 0x9E3779B185EBCA87ull, P2 = 0xC2B2AE3D27D4EB4Full, P3 = 0x165667B19E3779F9ull,
                        P4 = 0x85EBCA77C2B2AE63ull, P5 = 0x27D4EB2F165667C5ull;

std::uint64_t little64(const unsigned char* p) {
    // Copied because `p` need not be aligned; the swap keeps digests equal across byte orders.
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return std::endian::native == std::endian::little ? v : __builtin_bswap64(v);
}

std::uint32_t little32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::uint64_t mix(std::uint64_t acc, std::uint64_t input) { return std::rotl(acc + input * P2, 31) * P1; }

std::uint64_t merge(std::uint64_t h, std::uint64_t v) { return (h ^ mix(0, v)) * P1 + P4; }

// XXH64 with seed 0, given its bytes in 32-byte stripes and then the rest.
class Xxh64 {
public:
    // `n` a multiple of 32.
    void stripes(const unsigned char* p, std::size_t n) {
        // Counted first, since the loop runs `n` down to zero. Within a stripe lane 0 takes bytes
        // 0 to 7 and lane 3 bytes 24 to 31.
        total_ += n;
        for (; n > 0; p += 32, n -= 32)
            for (int i = 0; i < 4; ++i) v_[i] = mix(v_[i], little64(p + 8 * i));
    }

    // The last `n` bytes, fewer than 32.
    std::uint64_t end(const unsigned char* p, std::size_t n) const {
        // Input under 32 bytes never reached the lanes, so they are left out.
        std::uint64_t h = P5;
        if (total_ > 0) {
            h = std::rotl(v_[0], 1) + std::rotl(v_[1], 7) + std::rotl(v_[2], 12) + std::rotl(v_[3], 18);
            for (std::uint64_t v : v_) h = merge(h, v);
        }
        // The full length goes in as well. For 45 bytes, 32 came in stripes and 13 remain: one
        // step of eight, one of four and one single byte.
        h += total_ + n;
        for (; n >= 8; p += 8, n -= 8) h = std::rotl(h ^ mix(0, little64(p)), 27) * P1 + P4;
        if (n >= 4) {
            h = std::rotl(h ^ std::uint64_t(little32(p)) * P1, 23) * P2 + P3;
            p += 4;
            n -= 4;
        }
        for (; n > 0; ++p, --n) h = std::rotl(h ^ *p * P5, 11) * P1;
        // The shift binds tighter than the xor: this is h ^ (h >> 33).
        h = (h ^ h >> 33) * P2;
        h = (h ^ h >> 29) * P3;
        return h ^ h >> 32;
    }

private:
    // The lanes' starting values for seed 0; 0 - P1 wraps around, as unsigned arithmetic allows.
    std::uint64_t v_[4] = {P1 + P2, P2, 0, 0 - P1};
    std::uint64_t total_ = 0;  // bytes in stripes
};

}  // namespace

std::uint64_t ContentDigest::of(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    // For 100 bytes this is 96, leaving 4 for the end.
    const std::size_t whole = bytes.size() / 32 * 32;
    Xxh64 h;
    h.stripes(p, whole);
    return h.end(p + whole, bytes.size() - whole);
}

std::optional<std::uint64_t> ContentDigest::ofFile(const std::filesystem::path& path) {
    // Not blocking: a FIFO put in the file's place must not hang the read.
    const FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    struct stat st {};
    // Checks the opened file, not the path, so the file tested is the one read.
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    Xxh64 h;
    // Each chunk is filled before it is taken, so that only the last one
    // ends in part of a stripe.
    std::vector<unsigned char> chunk(std::size_t(1) << 17);
    std::size_t filled = 0;
    for (;;) {
        // A read may return less than asked, so the next one continues behind it. There is always
        // room left here, so 0 can only mean the end of the file.
        const ssize_t n = ::read(file.fd, chunk.data() + filled, chunk.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        filled += std::size_t(n);
        if (n == 0 || filled == chunk.size()) {
            const std::size_t whole = filled / 32 * 32;
            h.stripes(chunk.data(), whole);
            if (n == 0) return h.end(chunk.data() + whole, filled - whole);
            // Nothing is lost: a full chunk is 131072 bytes, exactly 4096 stripes.
            filled = 0;
        }
    }
}

}  // namespace klipo
