// Test main: engine trace lines go to the test's capture, not to the console,
// unless a test installs its own.
#include <gtest/gtest.h>
#include <stolvar/Trace.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    stolvar::setTraceSink([](const stolvar::TraceLine&) {});
    return RUN_ALL_TESTS();
}
