#include <gtest/gtest.h>

#include <QCoreApplication>

// Child processes are awaited with a local event loop on the main thread, as
// in the application.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
