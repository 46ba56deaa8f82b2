#include <gtest/gtest.h>

#include <stdexcept>

#include "base/fatal.h"

namespace {
struct FatalEnd {
    int status;
};
[[noreturn]] void throw_status(int status) { throw FatalEnd{status}; }
}  // namespace

TEST(FatalExit, HookUnwindsWithTheStatus) {
    set_fatal_hook(throw_status);
    try {
        fatal_exit(-1);
        FAIL() << "fatal_exit returned";
    } catch (const FatalEnd& end) {
        EXPECT_EQ(end.status, -1);
    }
    set_fatal_hook(nullptr);
}

TEST(FatalExit, EndsTheProcessWithoutAHook) {
    EXPECT_EXIT(fatal_exit(3), testing::ExitedWithCode(3), "");
}
