/*
 * Checks which feed addresses are accepted, how a feed's body becomes an outcome and when a check
 * may start. The first three tests call static functions with fixed inputs. The last two give an
 * Updater their own fetch function: checkForUpdates calls it, and its reply comes back through the
 * checked signal.
 */
#include <gtest/gtest.h>

#include "editor/app/shell/Updater.hpp"

namespace klipo {
namespace {

using Kind = UpdateOutcome::Kind;

TEST(Updater, OnlyHttpsFeedsAreFetched) {
    struct Case {
        const char* setting;
        bool allowed;
    };
    const Case cases[] = {
        {"https://updates.example.org/klipo.json", true}, {"  https://updates.example.org/feed  ", true},
        {"http://updates.example.org/klipo.json", false}, {"file:///etc/passwd", false},
        {"ftp://example.org/feed", false},                {"https://", false},
        {"updates.example.org/feed", false},              {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        EXPECT_EQ(Updater::feedURL(c.setting).has_value(), c.allowed);
    }
}

TEST(Updater, TheFeedsVersionDecides) {
    struct Case {
        const char* body;
        Kind kind;
        const char* version;
    };
    // Each body is held against a running 0.5.4. 0.5.10 is newer because its last field counts as
    // the number 10, not as text. A version that is a number or holds markup fails, and the
    // outcome's version stays empty.
    const Case cases[] = {
        {R"({"version": "0.6.0"})", Kind::available, "0.6.0"},
        {R"({"version": "0.5.10"})", Kind::available, "0.5.10"},
        {R"({"version": "0.5.4"})", Kind::upToDate, "0.5.4"},
        {R"({"version": "0.4.9", "notes": "old"})", Kind::upToDate, "0.4.9"},
        {R"({"version": 6})", Kind::failed, ""},
        {R"({"name": "Klipo"})", Kind::failed, ""},
        {R"(["0.6.0"])", Kind::failed, ""},
        {R"({"version": "<b>9</b>"})", Kind::failed, ""},
        {"not json", Kind::failed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const UpdateOutcome outcome = Updater::outcomeOf(c.body, "0.5.4");
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.version, c.version);
    }
    // Well-formed and newer, but 27 bytes over the cap: 25 before the padding and 2 after it. Its
    // size alone makes it fail.
    const QByteArray huge = QByteArray(R"({"version": "9", "pad": ")") + QByteArray(Updater::feedCap, 'x') + "\"}";
    EXPECT_EQ(Updater::outcomeOf(huge, "0.5.4").kind, Kind::failed);
}

TEST(Updater, VersionsCompareFieldByField) {
    EXPECT_EQ(Updater::compareVersions("0.5.10", "0.5.4"), 1);
    // A missing field counts as 0, and a suffix such as -beta does not affect the result.
    EXPECT_EQ(Updater::compareVersions("0.5", "0.5.0"), 0);
    EXPECT_EQ(Updater::compareVersions("1.0-beta", "1.0"), 0);
    EXPECT_EQ(Updater::compareVersions("0.9", "1"), -1);
}

TEST(Updater, ChecksOnlyOnceStartedAndOneAtATime) {
    // Replies are kept instead of called, so a check stays under way until the test answers it.
    std::vector<Updater::Reply> waiting;
    std::vector<QUrl> asked;
    Updater updater(
        "https://updates.example.org/klipo.json",
        [&](const QUrl& url, Updater::Reply reply) {
            asked.push_back(url);
            waiting.push_back(std::move(reply));
        },
        "0.5.4");
    std::vector<UpdateOutcome> outcomes;
    QObject::connect(&updater, &Updater::checked, [&](const UpdateOutcome& o) { outcomes.push_back(o); });

    EXPECT_FALSE(updater.canCheckForUpdates());
    updater.checkForUpdates();
    EXPECT_TRUE(asked.empty());

    updater.start();
    EXPECT_TRUE(updater.canCheckForUpdates());
    updater.checkForUpdates();
    // Dropped, not queued: the first check still waits for its reply.
    updater.checkForUpdates();
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_FALSE(updater.canCheckForUpdates());

    waiting[0](QByteArray(R"({"version": "1.0.0"})"), {});
    EXPECT_TRUE(updater.canCheckForUpdates());
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].message("0.5.4"), "Klipo 1.0.0 is available; you have 0.5.4.");

    updater.checkForUpdates();
    waiting[1](std::nullopt, "Connection refused.");
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[1].message("0.5.4"), "Couldn\u2019t check for updates: Connection refused.");
}

TEST(Updater, WithoutAFeedUpdatesComeFromThePackageManager) {
    int fetches = 0;
    for (const char* setting : {"", "http://updates.example.org/feed"}) {
        Updater updater(setting, [&](const QUrl&, Updater::Reply) { ++fetches; }, "0.5.4");
        std::vector<UpdateOutcome> outcomes;
        QObject::connect(&updater, &Updater::checked, [&](const UpdateOutcome& o) { outcomes.push_back(o); });
        updater.start();
        updater.checkForUpdates();
        ASSERT_EQ(outcomes.size(), 1u);
        // An empty setting means no feed, while one that is set but refused is a failure. Both are
        // reported before checkForUpdates returns, without a fetch.
        EXPECT_EQ(outcomes[0].kind, *setting ? Kind::failed : Kind::noFeed);
        EXPECT_TRUE(updater.canCheckForUpdates());
    }
    EXPECT_EQ(fetches, 0);
    const UpdateOutcome noFeed{Kind::noFeed, {}, {}};
    EXPECT_EQ(noFeed.message("0.5.4"), "Klipo\u2019s updates come from your package manager.");
}

}  // namespace
}  // namespace klipo
