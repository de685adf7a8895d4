/*
 * Checks that a timing line sent through ScrubLog comes out of Qt's logging with the expected
 * level, category and text once the filter rules enable it. The test swaps in its own message
 * handler, which collects into a global list, and sends lines with the category off and then on,
 * the last from a second thread.
 */
#include <gtest/gtest.h>

#include <QLoggingCategory>

#include <mutex>
#include <thread>

#include "editor/domain/runtime/ScrubLogSink.hpp"
#include "render/media/ScrubLog.hpp"

namespace klipo {
namespace {

struct Logged {
    QtMsgType type;
    std::string category;
    std::string message;
    bool operator==(const Logged&) const = default;
};

// Qt calls the handler on the thread that logs, so appending is locked. The test reads the list
// without the lock, which works because its thread has been joined by then.
std::mutex loggedLock;
std::vector<Logged> logged;

void record(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    std::lock_guard guard(loggedLock);
    logged.push_back({type, context.category ? context.category : "", message.toStdString()});
}

// The timing lines reach Qt's "klipo.scrub" category at info level, led by
// their own category, from any thread; nothing shows until the rules ask.
TEST(ScrubLogSink, ForwardsTimingLinesToTheScrubCategoryOnlyWhenItsInfoIsOn) {
    ScrubLogSink::install();
    const QtMessageHandler previous = qInstallMessageHandler(record);
    logged.clear();

    ScrubLog::info("model", "seek t=1.25");
    EXPECT_TRUE(logged.empty()) << "info is off by default";

    QLoggingCategory::setFilterRules(QStringLiteral("klipo.scrub.info=true"));
    ScrubLog::info("model", "seek t=1.25");
    std::thread([] { ScrubLog::info("preview", "frame2D t=0.50 build=52ms"); }).join();
    // Rules, handler and sink belong to the whole process, so they are reset before the
    // comparison.
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(previous);
    ScrubLog::setSink({});

    const std::vector<Logged> expected = {{QtInfoMsg, "klipo.scrub", "[model] seek t=1.25"},
                                          {QtInfoMsg, "klipo.scrub", "[preview] frame2D t=0.50 build=52ms"}};
    EXPECT_EQ(logged, expected);
}

}  // namespace
}  // namespace klipo
