/*
 * Checks the store of motion presets, a plain folder of JSON files: what it lists and under which
 * names, what it loads, and what an import may replace. The fixture makes a store folder and a
 * second folder for import sources under one temporary root, and its tests pass the store folder
 * in explicitly. Only the last test asks for the default folder, after pointing XDG_DATA_HOME at a
 * temporary one. A refused load or import comes back as an empty optional, and the import tests
 * then read the disk to see that the stored files are unchanged.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/choreography/DeviceMotionExpander.hpp"
#include "core/support/Files.hpp"
#include "core/support/JsonCoding.hpp"
#include "editor/domain/services/MotionPresetStore.hpp"
#include "editor/domain/tests/support/EditorTesting.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;
using testing::makeTemporaryFolder;
using testing::writeText;

class MotionPresetStoreTest : public ::testing::Test {
protected:
    fs::path root = makeTemporaryFolder("klipo-motion-presets");
    fs::path folder = root / "MotionPresets";
    fs::path elsewhere = root / "elsewhere";
    void SetUp() override {
        fs::create_directories(folder);
        fs::create_directories(elsewhere);
    }
    void TearDown() override { fs::remove_all(root); }

    // Keeps the order list() gives, so comparing the result checks the sorting as well as the
    // names.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& item : MotionPresetStore::list(folder)) out.push_back(item.name);
        return out;
    }
};

TEST_F(MotionPresetStoreTest, ListsJsonFilesByNameIgnoringCase) {
    struct Case {
        std::vector<std::string> files;
        std::vector<std::string> names;
    };
    // The ending is matched in any case for listing, but is cut from the name only in lower case:
    // "Spin.JSON" is listed under its full name. Files starting with a dot count too, while
    // "orbit.json.bak" does not end in .json. "Élan" belongs between "alpha" and "zeta", where a
    // comparison of UTF-8 bytes would put it last.
    const Case cases[] = {
        {{"b.motion.json", "A.json", "c.txt"}, {"A", "b"}},
        {{"Spin.JSON"}, {"Spin.JSON"}},
        {{"Orbit.Motion.json", "orbit.json.bak", ".hidden.json"}, {".hidden", "Orbit.Motion"}},
        {{"zeta.json", "Élan.json", "alpha.json"}, {"alpha", "Élan", "zeta"}},
    };
    for (const auto& c : cases) {
        // Each case starts with an empty folder. The files of the last case stay and are used by
        // the checks after the loop.
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const auto& f : c.files) writeText(folder / f, "{}");
        EXPECT_EQ(names(), c.names) << c.files[0];
    }
    auto items = MotionPresetStore::list(folder);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].url, folder / "alpha.json");
    EXPECT_EQ(items[0].id(), items[0].url);
}

// Both files are shown as "Orbit", so the name cannot order them. The order of a
// directory_iterator is unspecified, which is why the expected one is read from the disk; sorting
// must leave equal names as they were found.
TEST_F(MotionPresetStoreTest, EqualNamesKeepTheFolderOrder) {
    writeText(folder / "Orbit.json", "{}");
    writeText(folder / "Orbit.motion.json", "{}");
    std::vector<fs::path> folderOrder;
    for (const auto& entry : fs::directory_iterator(folder)) folderOrder.push_back(entry.path());
    auto items = MotionPresetStore::list(folder);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].name, "Orbit");
    EXPECT_EQ(items[1].name, "Orbit");
    EXPECT_EQ(items[0].url, folderOrder[0]);
    EXPECT_EQ(items[1].url, folderOrder[1]);
}

TEST_F(MotionPresetStoreTest, MissingFolderListsNothing) {
    EXPECT_TRUE(MotionPresetStore::list(root / "gone").empty());
}

TEST_F(MotionPresetStoreTest, LoadsOnlyAMotion) {
    const DeviceMotion motion = DeviceMotionExpander::expand(DeviceMotionPreset::riseUp, {});
    writeFileAtomically(folder / "Rise.motion.json", encodedJSON(motion));
    EXPECT_EQ(MotionPresetStore::load(folder / "Rise.motion.json"), motion);

    // Listing goes by file name alone, so this file would be listed although it holds no motion
    // and does not load.
    writeText(folder / "empty.json", "{}");
    EXPECT_EQ(MotionPresetStore::load(folder / "empty.json"), std::nullopt);
    EXPECT_EQ(MotionPresetStore::load(folder / "missing.json"), std::nullopt);
    // The name ends like a preset's, but a folder has to give nullopt, not an exception.
    fs::create_directories(folder / "dir.json");
    EXPECT_EQ(MotionPresetStore::load(folder / "dir.json"), std::nullopt);
    // A file over the cap is not read at all.
    writeText(folder / "huge.json", encodedJSON(motion) + std::string(MotionPresetStore::maxFileBytes, ' '));
    // JSON allows spaces after the value, so the text is still a valid motion and only its size
    // can make the load fail.
    EXPECT_EQ(MotionPresetStore::load(folder / "huge.json"), std::nullopt);
}

// Two sources share a file name, so both imports aim at the same stored file: the later one wins,
// with no numbered copy beside it.
TEST_F(MotionPresetStoreTest, ImportReplacesAStoredFileWithTheNewCopy) {
    fs::create_directories(elsewhere / "one");
    fs::create_directories(elsewhere / "two");
    writeText(elsewhere / "one" / "Orbit.motion.json", "first");
    writeText(elsewhere / "two" / "Orbit.motion.json", "second");
    auto a = MotionPresetStore::importMotion(elsewhere / "one" / "Orbit.motion.json", folder);
    auto b = MotionPresetStore::importMotion(elsewhere / "two" / "Orbit.motion.json", folder);
    const MotionPresetStore::Item expected{"Orbit", folder / "Orbit.motion.json"};
    EXPECT_EQ(a, expected);
    EXPECT_EQ(b, expected);
    EXPECT_EQ(testing::namesIn(folder), std::set<std::string>{"Orbit.motion.json"});
    EXPECT_EQ(readFile(folder / "Orbit.motion.json"), "second");
    // Any extension is copied; only .json files are listed.
    writeText(elsewhere / "notes.txt", "x");
    // The name has no known ending to cut, so it is shown whole.
    EXPECT_EQ(MotionPresetStore::importMotion(elsewhere / "notes.txt", folder)->name, "notes.txt");
    EXPECT_EQ(names(), std::vector<std::string>{"Orbit"});
}

TEST_F(MotionPresetStoreTest, FailedImportKeepsWhatWasStored) {
    writeText(folder / "Orbit.json", "stored preset");
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so an import
    // that simply opened its source would hang.
    mkfifo((elsewhere / "fifo").c_str(), 0600);
    fs::create_directories(elsewhere / "folder" / "Orbit.json");
    // One byte over the cap, and named like the stored preset, so an import that began writing
    // before it checked the size would damage that preset.
    writeText(elsewhere / "Orbit.json", std::string(MotionPresetStore::maxFileBytes + 1, 'x'));
    struct Case {
        const char* name;
        fs::path source;
    };
    // The first three sources carry the stored preset's name and could overwrite it. The last two
    // give no usable target: ".." would lead to the store's parent, and "/" has an empty file
    // name.
    const Case cases[] = {
        {"missing source", elsewhere / "missing" / "Orbit.json"},
        {"oversized source", elsewhere / "Orbit.json"},
        {"a folder as source", elsewhere / "folder" / "Orbit.json"},
        {"a FIFO as source", elsewhere / "fifo"},
        {"parent folder name", folder / ".."},
        {"no name", fs::path("/")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MotionPresetStore::importMotion(c.source, folder), std::nullopt) << c.name;
        EXPECT_EQ(readFile(folder / "Orbit.json"), "stored preset") << c.name;
        // Comparing the whole folder also catches a partial or temporary copy left behind by a
        // refused import.
        EXPECT_EQ(testing::namesIn(folder), std::set<std::string>{"Orbit.json"}) << c.name;
    }
}

TEST_F(MotionPresetStoreTest, ImportNeverReplacesAFolderOrALink) {
    // The folder has something in it, so replacing it would lose the user's file and not just an
    // empty directory.
    fs::create_directories(folder / "Orbit.json" / "inside");
    writeText(folder / "Orbit.json" / "inside" / "keep.txt", "kept");
    writeText(elsewhere / "Orbit.json", "{}");
    EXPECT_EQ(MotionPresetStore::importMotion(elsewhere / "Orbit.json", folder), std::nullopt);
    EXPECT_EQ(readFile(folder / "Orbit.json" / "inside" / "keep.txt"), "kept");

    writeText(root / "outside.json", "outside");
    // Writing through the link would change a file outside the store, so the check reads the
    // link's target.
    fs::create_symlink(root / "outside.json", folder / "Link.json");
    writeText(elsewhere / "Link.json", "{}");
    EXPECT_EQ(MotionPresetStore::importMotion(elsewhere / "Link.json", folder), std::nullopt);
    EXPECT_EQ(readFile(root / "outside.json"), "outside");
}

// Source and target are one file here: emptying or removing the target before reading the source
// would destroy the only copy.
TEST_F(MotionPresetStoreTest, ImportingAStoredFileOntoItselfKeepsIt) {
    writeText(folder / "Spin.motion.json", "mine");
    auto item = MotionPresetStore::importMotion(folder / "Spin.motion.json", folder);
    EXPECT_EQ(item, (MotionPresetStore::Item{"Spin", folder / "Spin.motion.json"}));
    EXPECT_EQ(readFile(folder / "Spin.motion.json"), "mine");
    // Also through another spelling of the same path.
    item = MotionPresetStore::importMotion(folder / "." / "Spin.motion.json", folder);
    ASSERT_TRUE(item);
    EXPECT_EQ(readFile(folder / "Spin.motion.json"), "mine");
    EXPECT_EQ(testing::namesIn(folder), std::set<std::string>{"Spin.motion.json"});
}

// ".motion.json" has to be tried before ".json", or the first case would give "Orbit.motion". One
// ending is cut and no more, so "a.motion.json.json" becomes "a.motion.json". Case matters, and a
// file called just ".json" ends up with an empty name.
TEST(MotionPresetStoreNames, DropTheLongestKnownEnding) {
    const std::pair<const char*, const char*> cases[] = {
        {"/p/Orbit.motion.json", "Orbit"}, {"/p/Orbit.json", "Orbit"},   {"/p/Orbit.JSON", "Orbit.JSON"},
        {"/p/Orbit.Motion.json", "Orbit.Motion"}, {"/p/.json", ""},     {"/p/a.motion.json.json", "a.motion.json"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(MotionPresetStore::displayName(path), name) << path;
}

TEST(MotionPresetStoreFolder, LivesInTheUserDataFolder) {
    const fs::path data = makeTemporaryFolder("klipo-data");
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    // XDG_DATA_HOME is set before this call because the folder's location is taken from it.
    const fs::path& folder = MotionPresetStore::directory();
    EXPECT_EQ(folder.filename(), "MotionPresets");
    EXPECT_EQ(folder.parent_path().filename(), "Klipo");
    // The data folder was new and empty, so the call itself must have created both levels below
    // it.
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(folder, data / "Klipo" / "MotionPresets");
    fs::remove_all(data);
}

}  // namespace
}  // namespace klipo
