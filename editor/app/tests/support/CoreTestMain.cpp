#include <gtest/gtest.h>

#include <QCoreApplication>

// Qt's timers, sockets and queued calls need an application object.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
