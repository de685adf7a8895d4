#include <gtest/gtest.h>

#include <unistd.h>

#include <QtGlobal>

#include <string>

#include "core/support/LogLines.hpp"
#include "core/tests/support/LogLinesTesting.hpp"
#include "editor/app/shell/LogLineWriter.hpp"

namespace klipo {
namespace {

// Qt's messages, every category's, go through the standard error writer: a
// stalled standard error keeps no qWarning or qCritical waiting, and they come
// in order once it is read again.
TEST(LogLineWriter, QtMessagesOnAStalledStandardErrorKeepNobodyWaiting) {
    LogLineWriter::takeQtMessages();
    std::string said;
    bool returned = false;
    {
        testing::StalledStream stderrStalled(STDERR_FILENO);
        returned = stderrStalled.returns([] {
            qWarning("first");
            qCritical("second");
        });
        said = stderrStalled.resume();
    }
    qInstallMessageHandler(nullptr);
    EXPECT_TRUE(returned) << "a Qt message waited for the reader";
    EXPECT_EQ(said, "first\nsecond\n");
}

// Qt aborts right after a fatal message: its line still comes out.
TEST(LogLineWriterDeathTest, AFatalMessageIsWrittenBeforeTheAbort) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            LogLineWriter::takeQtMessages();
            for (int i = 0; i < 2000; ++i) qWarning("line %d", i);
            qFatal("the fatal line");
        },
        "line 1999\nthe fatal line\n");
}

}  // namespace
}  // namespace klipo
