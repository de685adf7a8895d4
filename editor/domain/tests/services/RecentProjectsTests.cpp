/*
 * Checks the recent-projects list from two sides: what RecentProjects::list() returns, and the raw
 * value stored in QSettings under "recentProjects". The fixture redirects the settings to a fresh
 * temporary folder before each test body runs. A test then either adds entries through the API and
 * inspects the stored form, or stores a hand-made value and inspects how it is read back. The
 * date, name and service tests at the end use the same fixture.
 */
#include <gtest/gtest.h>

#include <QSettings>
#include <QStringList>
#include <QVariant>

#include "editor/domain/services/CompositionProjectService.hpp"
#include "editor/domain/services/EditorServices.hpp"
#include "editor/domain/services/RecentProjects.hpp"
#include "editor/domain/tests/support/EditorTesting.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testing::makeTemporaryFolder;

// Every test starts from an empty list in a settings file of its own,
// written and read by QSettings' INI backend.
class RecentProjectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = makeTemporaryFolder("klipo-recent");
        // The redirection has to come before the first settings() call, because QSettings::setPath
        // does not affect objects that already exist. In the other order, the remove() below would
        // act on a different settings file.
        testing::useSettingsFolder(root / "settings");
        settings().remove("recentProjects");
    }
    void TearDown() override { fs::remove_all(root); }

    // Builds a new object on each call. QSettings cannot be copied, so returning it by value
    // relies on the guaranteed elision of C++17.
    static QSettings settings() { return QSettings(QStringLiteral("Klipo"), QStringLiteral("Klipo")); }
    static void store(const QVariant& value) {
        QSettings s = settings();
        s.setValue("recentProjects", value);
        s.sync();
    }
    // toList() gives an empty list for a missing value and for one that is no list, so a stored 42
    // reads here as size 0.
    static QVariantList stored() { return settings().value("recentProjects").toList(); }

    fs::path folder(const std::string& name) {
        fs::create_directories(root / name);
        return root / name;
    }

    // Counts minutes from 09:00 UTC on 14 March 2025, so at(3) is stored as "2025-03-14T09:03:00Z"
    // and a larger argument is a later date.
    static sys_seconds at(int minute) { return sys_days(2025y / March / 14) + 9h + minutes(minute); }

    fs::path root;
};

TEST_F(RecentProjectsTest, ReAddingMovesTheEntryToTheFrontWithItsNewDate) {
    const fs::path a = folder("A.klipocomp"), b = folder("B.klipocomp");
    RecentProjects::add(a, at(1));
    // A one-entry list survives the settings file as a list of one list.
    ASSERT_EQ(RecentProjects::list(), (std::vector<RecentProjects::Item>{{a, at(1)}}));
    EXPECT_TRUE(fs::is_regular_file(root / "settings" / "Klipo" / "Klipo.conf"));

    RecentProjects::add(b, at(2));
    RecentProjects::add(a, at(3));
    EXPECT_EQ(RecentProjects::list(), (std::vector<RecentProjects::Item>{{a, at(3)}, {b, at(2)}}));
    EXPECT_EQ(stored().size(), 2);
    // Fixes the stored form of an entry: the path first, then the date in UTC with whole seconds.
    EXPECT_EQ(stored().front().toStringList(),
              (QStringList{QString::fromStdString(a.string()), "2025-03-14T09:03:00Z"}));
}

TEST_F(RecentProjectsTest, FormsOfOneFolderAreOneEntry) {
    const fs::path a = folder("A.klipocomp");
    // "sub" is created so that "sub/.." below names a real folder, whether the path is reduced as
    // text or through the file system.
    folder("sub");
    RecentProjects::add(a.string() + "/", at(1));
    RecentProjects::add(root / "." / "A.klipocomp", at(2));
    RecentProjects::add(root / "sub" / ".." / "A.klipocomp", at(3));
    ASSERT_EQ(stored().size(), 1);
    EXPECT_EQ(stored().front().toStringList().front().toStdString(), a.string());
}

TEST_F(RecentProjectsTest, TheEleventhProjectDropsTheOldest) {
    // None of these folders is created, which shows that add() accepts a path that does not exist.
    // The checks use stored() for that reason, since list() leaves such entries out. Of P0 to P10,
    // P0 is the one dropped at the limit of ten.
    for (int i = 0; i < 11; ++i) RecentProjects::add(root / ("P" + std::to_string(i) + ".klipocomp"), at(i));
    const QVariantList entries = stored();
    ASSERT_EQ(entries.size(), 10);
    EXPECT_EQ(entries.front().toStringList().front().toStdString(), (root / "P10.klipocomp").string());
    EXPECT_EQ(entries.back().toStringList().front().toStdString(), (root / "P1.klipocomp").string());
}

TEST_F(RecentProjectsTest, ListingSkipsVanishedFoldersAndKeepsThemStored) {
    std::vector<fs::path> folders;
    for (int i = 0; i < 7; ++i) folders.push_back(folder("P" + std::to_string(i) + ".klipocomp"));
    for (int i = 0; i < 7; ++i) RecentProjects::add(folders[std::size_t(i)], at(i));
    // Stored newest first: P6 … P0.
    auto urls = [] {
        std::vector<fs::path> out;
        for (const auto& item : RecentProjects::list()) out.push_back(item.url);
        return out;
    };
    // Seven entries are stored but only the five newest are listed, so the listing has a limit of
    // its own below the ten that are kept.
    EXPECT_EQ(urls(), (std::vector<fs::path>{folders[6], folders[5], folders[4], folders[3], folders[2]}));

    fs::remove(folders[5]);
    fs::remove(folders[3]);
    // Missing folders are skipped before the limit of five is applied: without P5 and P3, the
    // older P1 and P0 move up and the list is still full.
    EXPECT_EQ(urls(), (std::vector<fs::path>{folders[6], folders[4], folders[2], folders[1], folders[0]}));
    EXPECT_EQ(stored().size(), 7);
}

TEST_F(RecentProjectsTest, AStoredValueOfAnotherShapeListsNothingAndIsReplacedByTheNextAdd) {
    const fs::path a = folder("A.klipocomp");
    const QString path = QString::fromStdString(a.string());
    // The folder exists and the first two shapes carry a well-formed date, so an empty listing can
    // only come from the shape. In the first one a single stray number makes the whole list
    // unreadable, including the good entry before it.
    const QVariant shapes[] = {
        QVariantList{QStringList{path, "2025-03-14T09:26:53Z"}, 5},  // a number among the entries
        QVariant(QStringList{path, "2025-03-14T09:26:53Z"}),       // strings, not lists
        QVariant(42),
        QVariant(QStringLiteral("text")),
        QVariantList{QVariantList{path, 7}},  // a list holding a number
    };
    for (const QVariant& value : shapes) {
        store(value);
        EXPECT_TRUE(RecentProjects::list().empty()) << value.toString().toStdString();
    }
    // The value left by the loop is the last shape. Adding must discard it and not append to it,
    // hence one entry afterwards.
    RecentProjects::add(a, at(1));
    EXPECT_EQ(stored().size(), 1);
    EXPECT_EQ(RecentProjects::list().size(), 1u);
}

TEST_F(RecentProjectsTest, EntriesAreReadAsStored) {
    const fs::path a = folder("A.klipocomp"), b = folder("B.klipocomp"), c = folder("C.klipocomp");
    auto s = [](const fs::path& p) { return QString::fromStdString(p.string()); };
    store(QVariantList{
        QStringList{s(a), "yesterday"},                           // not a date: the distant past
        QStringList{s(b)},                                         // one element: never listed
        QStringList{s(c), "2025-03-14T10:26:53+01:00", "extra"},  // an offset; extra elements ignored
    });
    // The result follows the stored order and is not sorted by date: the entry in the distant past
    // stays ahead of the newer one. 10:26:53 at +01:00 is 09:26:53 UTC.
    EXPECT_EQ(RecentProjects::list(),
              (std::vector<RecentProjects::Item>{{a, RecentProjects::distantPast()},
                                                 {c, sys_days(2025y / March / 14) + 9h + 26min + 53s}}));

    // Adding another folder keeps the single-element entry; adding its own
    // path replaces it.
    RecentProjects::add(c, at(5));
    // The entry for c was replaced and the other two stayed, the unlisted one included, so the
    // count is still three.
    EXPECT_EQ(stored().size(), 3);
    RecentProjects::add(b, at(6));
    ASSERT_EQ(stored().size(), 3);
    // Two elements show that the path-only entry gave way to a full one with a date.
    EXPECT_EQ(stored().front().toStringList().size(), 2);
}

TEST_F(RecentProjectsTest, InternetDateTimesAreReadStrictly) {
    // An offset is subtracted to reach UTC, so 09:26:53-02:30 becomes 11:56:53. Rejected are a day
    // that the year lacks, a missing zone, fractions of a second, a space for the "T", hour 24,
    // month 13, an offset without its colon and empty text.
    struct Case {
        const char* text;
        std::optional<sys_seconds> expected;
    } cases[] = {
        {"2025-03-14T09:26:53Z", sys_days(2025y / March / 14) + 9h + 26min + 53s},
        {"2025-03-14T09:26:53-02:30", sys_days(2025y / March / 14) + 11h + 56min + 53s},
        {"2024-02-29T00:00:00Z", sys_days(2024y / February / 29)},
        {"2025-02-29T00:00:00Z", std::nullopt},
        {"2025-03-14T09:26:53", std::nullopt},
        {"2025-03-14T09:26:53.5Z", std::nullopt},
        {"2025-03-14 09:26:53Z", std::nullopt},
        {"2025-03-14T24:00:00Z", std::nullopt},
        {"2025-13-01T00:00:00Z", std::nullopt},
        {"2025-03-14T09:26:53+0100", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(RecentProjects::parseInternetDateTime(c.text), c.expected) << c.text;
    EXPECT_EQ(RecentProjects::internetDateTime(sys_days(2025y / March / 14) + 9h + 26min + 53s),
              "2025-03-14T09:26:53Z");
    // The year is padded to four digits, so even year 1 is written in the form that the strict
    // parser expects.
    EXPECT_EQ(RecentProjects::internetDateTime(RecentProjects::distantPast()), "0001-01-01T00:00:00Z");
}

TEST_F(RecentProjectsTest, ItemsAreNamedAfterTheirFolder) {
    EXPECT_EQ((RecentProjects::Item{"/p/Launch.klipocomp", at(0)}.name()), "Launch");
    // A trailing slash must not lead to an empty name, and only the last extension is removed, so
    // the dot inside "v1.2" survives.
    EXPECT_EQ((RecentProjects::Item{"/p/v1.2.klipocomp/", at(0)}.name()), "v1.2");
}

TEST_F(RecentProjectsTest, TheServiceIsCachedAndReadsTheSettingsAfresh) {
    ServiceContainer services;
    EditorServices::registerAll(services);
    auto first = services.resolve(EditorServices::recentProjectsService);
    EXPECT_EQ(first, services.resolve(EditorServices::recentProjectsService));
    // The project service is the contrast: each resolve returns a different instance, where the
    // recent-projects service is shared.
    EXPECT_NE(services.resolve(EditorServices::compositionProjectService),
              services.resolve(EditorServices::compositionProjectService));

    const fs::path a = folder("A.klipocomp");
    first->add(a);
    ASSERT_EQ(first->list().size(), 1u);
    // Overwrites the value behind the service's back. The same instance must then list nothing,
    // which it could not do if it held on to the entries it had read.
    store(QVariant(42));
    EXPECT_TRUE(first->list().empty());
}

}  // namespace
}  // namespace klipo
