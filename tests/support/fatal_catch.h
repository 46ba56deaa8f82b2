// Catching the program's fatal end in-process: while a FatalTrap lives,
// fatal_exit throws FatalEnd with the exit status instead of ending the
// process, so a test or fuzz target can unwind back and look at what
// happened. Header only: the fuzz targets use it without GoogleTest.
#ifndef TESTS_SUPPORT_FATAL_CATCH_H
#define TESTS_SUPPORT_FATAL_CATCH_H

#include <functional>
#include <string>

#include "base/fatal.h"

namespace tessel_test {

// What a trapped fatal end throws.
struct FatalEnd {
    int status;
};

[[noreturn]] inline void throw_fatal_end(int status) { throw FatalEnd{status}; }

// Installs the throwing hook for its lifetime. Traps do not nest: the end
// of any trap removes the hook.
class FatalTrap {
public:
    FatalTrap() { set_fatal_hook(throw_fatal_end); }
    ~FatalTrap() { set_fatal_hook(nullptr); }
    FatalTrap(const FatalTrap&) = delete;
    FatalTrap& operator=(const FatalTrap&) = delete;
};

// Whether running code ended the program, with which status and what it
// wrote to standard error.
struct FatalResult {
    bool ended = false;
    int status = 0;
    std::string err;
};

// Runs fn with the fatal end trapped and standard error captured (through
// GoogleTest; defined in the test-support library).
FatalResult CatchFatal(const std::function<void()>& fn);

}  // namespace tessel_test

#endif
