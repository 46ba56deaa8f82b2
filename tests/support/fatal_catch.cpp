/*
 * Runs a callback and reports a fatal end as a value.
 */
#include "support/fatal_catch.h"

#include <gtest/gtest.h>

namespace tessel_test {

FatalResult CatchFatal(const std::function<void()>& fn) {
    FatalResult r;
    testing::internal::CaptureStderr();
    {
        // The inner block removes the hook before the captured text is fetched.
        FatalTrap trap;
        try {
            fn();
        } catch (const FatalEnd& e) {
            r.ended = true;
            r.status = e.status;
        }
    }
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

}  // namespace tessel_test
