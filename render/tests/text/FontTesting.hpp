/*
 * Shared support for the text tests: it pins the font configuration, names the fonts used as
 * sources, and builds font files byte by byte. The builders read a whole font into a string, edit
 * or reassemble its big-endian tables with the small read, put and append helpers, and write the
 * result to a path the test chose. A separate helper runs an external program and captures its
 * output, so that results can be compared with another font reader.
 */
#pragma once

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render/tests/support/TemporaryFolder.hpp"

// Passed on when a program is started, so that the child also sees the FONTCONFIG_FILE value set
// below.
extern char** environ;

namespace klipo::testing {

// Text tests see only the fonts of the repository's font configuration, so
// their results do not depend on what else the machine has installed. Set
// before anything asks the font matcher.
inline const bool kTestFontsPinned = [] {
    ::setenv("FONTCONFIG_FILE", KLIPO_FIXTURES_DIR "/text/fonts.conf", 1);
    return true;
}();

inline const std::filesystem::path kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::filesystem::path kDejaVuSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
// Inter is the CFF sample, while the two DejaVu files are TrueType. The weight axis builder needs
// a TrueType source, because gvar varies TrueType outlines.
inline const std::filesystem::path kInterRegular = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";

// A fresh folder removed with everything in it at the end of the test.
class TempFolder : public TemporaryFolder {
public:
    TempFolder() : TemporaryFolder("klipo-text") {}
};

// A file that cannot be opened reads as an empty string, not as an error.
inline std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Missing parent folders are created first, and an existing file is replaced.
inline void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::filesystem::path copyFont(const std::filesystem::path& from, const std::filesystem::path& to) {
    writeBytes(to, readBytes(from));
    return to;
}

// Big-endian fields of font tables.
inline uint32_t be32(const std::string& b, size_t at) {
    // Each byte goes through uint8_t before widening: where char is signed, a byte such as 0x80
    // would otherwise extend its sign over the higher bits. The caller must make sure that four
    // bytes exist from the given position.
    return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) |
           (uint32_t(uint8_t(b[at + 2])) << 8) | uint32_t(uint8_t(b[at + 3]));
}
inline uint16_t be16(const std::string& b, size_t at) { return uint16_t((uint8_t(b[at]) << 8) | uint8_t(b[at + 1])); }
// Overwrites four bytes already in the string and never grows it. The shifts run 24, 16, 8, 0, so
// the highest byte comes first.
inline void put32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
}
inline void append32(std::string& b, uint32_t v) {
    b.resize(b.size() + 4);
    put32(b, b.size() - 4, v);
}
inline void append16(std::string& b, uint16_t v) {
    b.push_back(char(v >> 8));
    b.push_back(char(v & 0xFF));
}

// A font collection of the given single-face fonts: each font's bytes are
// copied whole and its table offsets moved to where they now lie.
inline void writeCollection(const std::vector<std::filesystem::path>& fonts, const std::filesystem::path& out) {
    std::string ttc = "ttcf";
    append32(ttc, 0x00010000);
    append32(ttc, uint32_t(fonts.size()));
    // Room for the font offsets is reserved now and filled in the loop, when each position is
    // known. With two fonts the list starts at byte 12 and the first font at 12 + 8 = 20.
    size_t offsets = ttc.size();
    ttc.resize(ttc.size() + 4 * fonts.size());
    for (size_t i = 0; i < fonts.size(); ++i) {
        while (ttc.size() % 4) ttc.push_back('\0');
        uint32_t base = uint32_t(ttc.size());
        put32(ttc, offsets + 4 * i, base);
        std::string font = readBytes(fonts[i]);
        uint16_t tables = be16(font, 4);
        // Table records start after the 12-byte font header and take 16 bytes each, with the
        // table's offset at byte 8. Collection offsets count from the start of the whole file, so
        // each grows by the font's base: a table at 300 in a font placed at 20 moves to 320.
        for (uint16_t t = 0; t < tables; ++t) put32(font, 12 + 16 * t + 8, be32(font, 12 + 16 * t + 8) + base);
        ttc += font;
    }
    writeBytes(out, ttc);
}

// A copy of a TrueType font that declares a 'wght' axis (fvar) with empty
// glyph variations (gvar): the outlines stay, the axis is real to every
// font reader.
inline void writeWithWeightAxis(const std::filesystem::path& from, const std::filesystem::path& out, double minimum,
                                double defaultValue, double maximum) {
    std::string font = readBytes(from);
    uint16_t count = be16(font, 4);
    struct Table {
        std::string tag;
        std::string data;
    };
    std::vector<Table> tables;
    uint16_t glyphs = 0;
    for (uint16_t t = 0; t < count; ++t) {
        size_t rec = 12 + 16 * t;
        // A record holds tag, checksum, offset and length, four bytes each. The table data is
        // copied out, since every offset changes once two tables are added.
        Table table{font.substr(rec, 4), font.substr(be32(font, rec + 8), be32(font, rec + 12))};
        // The glyph count is kept because gvar must list exactly as many glyphs as maxp.
        if (table.tag == "maxp") glyphs = be16(table.data, 4);
        tables.push_back(std::move(table));
    }
    // Axis values are 16.16 fixed point: 400 becomes 400 × 65536, or 0x01900000.
    auto fixed = [](double v) { return uint32_t(int32_t(v * 65536.0)); };
    std::string fvar;
    // The fvar header: version 1.0, axis records starting at byte 16, one axis of 20 bytes, and no
    // named instances.
    append16(fvar, 1), append16(fvar, 0), append16(fvar, 16), append16(fvar, 2);
    append16(fvar, 1), append16(fvar, 20), append16(fvar, 0), append16(fvar, 8);
    fvar += "wght";
    append32(fvar, fixed(minimum)), append32(fvar, fixed(defaultValue)), append32(fvar, fixed(maximum));
    // No axis flags, and name ID 2 as the axis name, which is the standard subfamily entry, so no
    // new name record has to be added.
    append16(fvar, 0), append16(fvar, 2);
    std::string gvar;
    // The gvar header takes 20 bytes and is followed by one 16-bit offset per glyph plus a closing
    // one. For 3 glyphs the data would start at 20 + 2 × 4 = 28.
    uint32_t dataOffset = 20 + 2 * (uint32_t(glyphs) + 1);
    append16(gvar, 1), append16(gvar, 0), append16(gvar, 1), append16(gvar, 0);
    append32(gvar, dataOffset), append16(gvar, glyphs), append16(gvar, 0), append32(gvar, dataOffset);
    // Equal neighbouring offsets mean that a glyph has no variation data, so its outline stays the
    // same at every weight.
    for (uint32_t g = 0; g <= glyphs; ++g) append16(gvar, 0);
    tables.push_back({"fvar", fvar});
    tables.push_back({"gvar", gvar});
    // The table directory must be in ascending tag order, because readers may search it by halves.
    std::sort(tables.begin(), tables.end(), [](const Table& a, const Table& b) { return a.tag < b.tag; });

    std::string sfnt = font.substr(0, 4);
    uint16_t n = uint16_t(tables.size());
    uint16_t power = 1, log2 = 0;
    while (power * 2 <= n) power *= 2, ++log2;
    // These fields describe that search. With 20 tables, power is 16 and log2 is 4, giving 256, 4
    // and 320 − 256 = 64.
    append16(sfnt, n), append16(sfnt, uint16_t(power * 16)), append16(sfnt, log2),
        append16(sfnt, uint16_t(n * 16 - power * 16));
    size_t records = sfnt.size();
    sfnt.resize(records + 16 * n);
    for (uint16_t t = 0; t < n; ++t) {
        while (sfnt.size() % 4) sfnt.push_back('\0');
        size_t rec = records + 16 * t;
        sfnt.replace(rec, 4, tables[t].tag);
        put32(sfnt, rec + 4, 0);
        // Taken after the padding, so each table starts on a four-byte boundary, while the length
        // recorded next leaves the padding out.
        put32(sfnt, rec + 8, uint32_t(sfnt.size()));
        put32(sfnt, rec + 12, uint32_t(tables[t].data.size()));
        sfnt += tables[t].data;
    }
    writeBytes(out, sfnt);
}

// Runs a program with an argument vector and returns what it printed.
inline std::string runProgram(const std::vector<std::string>& argv) {
    // An empty result stands for a failed pipe or a failed start as well as for a program that
    // printed nothing. Only standard output is captured.
    int fds[2];
    if (::pipe(fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> args;
    // The pointers refer to the caller's strings, which outlive the call, and the list must end
    // with a null pointer.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string out;
    // The parent's write end is closed by now, otherwise the read loop would never see the end of
    // the output. Reading comes before waiting, because a child that fills the pipe blocks until
    // someone reads. The exit status is not reported.
    if (rc == 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    ::close(fds[0]);
    return out;
}

}  // namespace klipo::testing
