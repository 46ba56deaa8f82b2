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

// fatal() prints exactly what it is given (several messages end without a
// line end) and then ends as fatal_exit does, through the hook when set.
TEST(Fatal, PrintsTheFormattedMessageAndUnwindsWithTheStatus) {
    FatalTrap trap;
    testing::internal::CaptureStderr();
    try {
        fatal(-1, "'%s': bad size %dx%d", "a.gif", 0, 7);
        FAIL() << "fatal returned";
    } catch (const FatalEnd& end) {
        EXPECT_EQ(end.status, -1);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "'a.gif': bad size 0x7");
}

TEST(Fatal, EndsTheProcessWithoutAHook) {
    EXPECT_EXIT(fatal(2, "can't open display '%s'\n", ":9"), testing::ExitedWithCode(2),
                "^can't open display ':9'\n$");
}
