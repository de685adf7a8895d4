/*
 * Packs made-up engine archives, unpacks them with EngineArchive::unpack into a scratch folder and
 * checks what lands on disk. Two tests cover good archives: one checks names, contents and the
 * tool's mode, the other member paths written with a leading "./". The last adds one fault at a
 * time to a whole engine, or leaves part of it out, and expects a Failure with nothing written
 * beside the unpack folder.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/support/Failure.hpp"
#include "editor/toolchain/staging/EngineArchive.hpp"
#include "editor/toolchain/tests/support/ToolchainTesting.hpp"

namespace klipo {

using namespace klipo::testing;
using Kind = ArchiveMember::Kind;

namespace {

}  // namespace

TEST(EngineArchive, UnpacksTheToolAndBundlesWithTheToolsModeFromItsEntry) {
    Sandbox sandbox;
    auto members = engineMembers("#!/bin/sh\n");
    // Setuid and group write are set here and must be gone after unpacking: 04775 in the entry
    // becomes 0755 on disk.
    members[0].mode = 04775;
    sandbox.writeEngine(members);
    fs::path folder = sandbox.makeFolder("unpacked");
    EngineArchive::unpack(*sandbox.places.engineArchive, folder);
    // The expected names are in byte order, so 'R' (82) puts KlipoRender before Klipo_ ('_' is
    // 95), and lower case comes last.
    EXPECT_EQ(namesIn(folder),
              (std::vector<std::string>{"KlipoRender_KlipoRender.bundle", "Klipo_klipo.bundle", "klipo"}));
    EXPECT_EQ(fs::status(folder / "klipo").permissions(), fs::perms(0755));
    EXPECT_EQ(readText(folder / "Klipo_klipo.bundle/skill.md"), "# skill\n");
    EXPECT_EQ(readText(folder / "KlipoRender_KlipoRender.bundle/looks/default.json"), "{}");
}

TEST(EngineArchive, AcceptsTheDotSlashFormTarWrites) {
    Sandbox sandbox;
    // The archive opens with an entry for the folder itself, which names no member and must be
    // skipped, not refused.
    std::vector<ArchiveMember> members{{"./", Kind::folder, "", 0755}};
    for (auto member : engineMembers("#!/bin/sh\n")) {
        member.path = "./" + member.path;
        members.push_back(member);
    }
    sandbox.writeEngine(members);
    fs::path folder = sandbox.makeFolder("unpacked");
    EngineArchive::unpack(*sandbox.places.engineArchive, folder);
    EXPECT_TRUE(isExecutableFile(folder / "klipo"));
}

TEST(EngineArchive, RefusesHostileArchivesAndWritesNothingOutsideItsFolder) {
    struct Case {
        const char* what;
        std::vector<ArchiveMember> extra;
        bool dropBundle = false;
    };
    // Absolute members aim at a folder beside the unpack folder, so a fault
    // would show there instead of in the system.
    Sandbox probe;
    const std::string escaped = (probe.root.path() / "escaped").string();
    const Case cases[] = {
        {"a parent reference", {{"../x", Kind::file, "x"}}},
        {"a parent reference inside a bundle", {{"Klipo_klipo.bundle/../../x", Kind::file, "x"}}},
        {"an absolute path", {{escaped, Kind::file, "x"}}},
        {"a link out", {{"Klipo_klipo.bundle/evil", Kind::symlink, escaped}}},
        {"a link then a file through it",
         {{"Klipo_klipo.bundle/evil", Kind::symlink, probe.root.path().string()},
          {"Klipo_klipo.bundle/evil/x", Kind::file, "x"}}},
        {"a hard link", {{"Klipo_klipo.bundle/h", Kind::hardlink, "klipo"}}},
        {"a fourth entry", {{"README.md", Kind::file, "hi"}}},
        {"a FIFO", {{"Klipo_klipo.bundle/pipe", Kind::fifo, ""}}},
        {"a device", {{"Klipo_klipo.bundle/null", Kind::device, ""}}},
        {"the tool as a folder", {{"klipo/", Kind::folder, ""}}},
        {"the tool twice", {{"klipo", Kind::file, "other"}}},
        {"a bundle as a file", {{"KlipoRender_KlipoRender.bundle", Kind::file, "x"}}},
        {"a missing bundle", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox sandbox;
        auto members = engineMembers("#!/bin/sh\n");
        // Keeps the first three members, so the tool is still there and only the missing bundle
        // can cause the refusal.
        if (c.dropBundle) members.erase(members.begin() + 3, members.end());
        // The extras follow a whole engine, so "klipo" here is a second tool and a file meant to
        // pass through a link comes after that link.
        members.insert(members.end(), c.extra.begin(), c.extra.end());
        sandbox.writeEngine(members);
        // The unpack folder gets a parent of its own: "../x" and "Klipo_klipo.bundle/../../x"
        // would both land there as "x" and show up in its listing.
        fs::path parent = sandbox.makeFolder("parent");
        fs::path folder = sandbox.makeFolder("parent/unpacked");
        EXPECT_THROW(EngineArchive::unpack(*sandbox.places.engineArchive, folder), Failure);
        EXPECT_EQ(namesIn(parent), std::vector<std::string>{"unpacked"});
        EXPECT_FALSE(fs::exists(escaped));
        // Where "evil/x" would land if unpacking followed the link to the probe's root.
        EXPECT_FALSE(fs::exists(probe.root.path() / "x"));
    }
}

}  // namespace klipo
