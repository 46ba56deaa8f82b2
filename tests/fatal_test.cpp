#include <gtest/gtest.h>

#include "base/fatal.h"
#include "support/fatal_catch.h"

using tessel_test::FatalEnd;
using tessel_test::FatalTrap;

TEST(FatalExit, HookUnwindsWithTheStatus) {
    FatalTrap trap;
    try {
        fatal_exit(-1);
        FAIL() << "fatal_exit returned";
    } catch (const FatalEnd& end) {
        EXPECT_EQ(end.status, -1);
    }
}

TEST(FatalExit, EndsTheProcessWithoutAHook) {
    EXPECT_EXIT(fatal_exit(3), testing::ExitedWithCode(3), "");
}
