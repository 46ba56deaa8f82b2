#include "base/fatal.h"

#include <cstdio>
#include <cstdlib>

static FatalHook fatal_hook = nullptr;

void set_fatal_hook(FatalHook hook) { fatal_hook = hook; }

void fatal_exit(int status) {
    fflush(stdout);
    fflush(stderr);
    if (fatal_hook) fatal_hook(status);
    exit(status);
}
