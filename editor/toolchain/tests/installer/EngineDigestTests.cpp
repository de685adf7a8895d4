/*
 * Checks that a digest identifies the tool's bytes wherever they are read from. The digest taken
 * straight from the archive must equal that of the file unpacked from it, and the one returned by
 * a copy must equal that of its source. A source that cannot be read gives an empty result.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "editor/toolchain/installer/EngineDigest.hpp"
#include "editor/toolchain/staging/EngineArchive.hpp"
#include "editor/toolchain/tests/support/ToolchainTesting.hpp"

namespace klipo {

using namespace klipo::testing;

TEST(EngineDigest, TheArchiveToolsDigestIsTheUnpackedToolsDigest) {
    Sandbox sandbox;
    sandbox.writeEngine();
    fs::path folder = sandbox.makeFolder("unpacked");
    EngineArchive::unpack(*sandbox.places.engineArchive, folder);
    auto digest = EngineDigest::ofArchiveTool(*sandbox.places.engineArchive);
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest->size(), 64u);
    EXPECT_EQ(digest, EngineDigest::ofFile(folder / "klipo"));
    writeFile(folder / "other", "#!/bin/sh\necho other\n");
    EXPECT_NE(digest, EngineDigest::ofFile(folder / "other"));
    EXPECT_FALSE(EngineDigest::ofArchiveTool(sandbox.root.path() / "missing.tar.gz"));
    EXPECT_FALSE(EngineDigest::ofFile(folder / "Klipo_klipo.bundle"));
}

TEST(EngineDigest, ACopyHoldsExactlyTheBytesItsDigestWasTakenOf) {
    Sandbox sandbox;
    fs::path file = sandbox.root.path() / "tool";
    // The source is 0644 so that the 0700 expected of the copy cannot have come from it.
    writeFile(file, "#!/bin/sh\necho 0.5.4\n", 0644);
    fs::path copy = sandbox.root.path() / "copy";
    auto digest = EngineDigest::copyOf(file, copy);
    EXPECT_EQ(digest, EngineDigest::ofFile(file));
    EXPECT_EQ(readText(copy), "#!/bin/sh\necho 0.5.4\n");
    struct stat status {};
    // lstat looks at the copy itself and would not follow a link put in its place.
    ASSERT_EQ(::lstat(copy.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);

    // An existing copy is never written through, and nothing is left of a
    // copy that failed.
    writeFile(file, "changed", 0644);
    // The source now differs from the copy, so a write into the existing file would show in the
    // text read next.
    EXPECT_FALSE(EngineDigest::copyOf(file, copy));
    EXPECT_EQ(readText(copy), "#!/bin/sh\necho 0.5.4\n");
    for (const fs::path& source : {sandbox.root.path() / "missing", sandbox.makeFolder("folder")}) {
        SCOPED_TRACE(source.string());
        EXPECT_FALSE(EngineDigest::copyOf(source, sandbox.root.path() / "failed"));
        EXPECT_FALSE(fs::exists(sandbox.root.path() / "failed"));
    }
}

}  // namespace klipo
