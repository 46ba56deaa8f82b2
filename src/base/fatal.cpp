/*
 * Flushes both output streams before the hook runs, because a hook that unwinds never reaches
 * exit(), which would otherwise have flushed them.
 */
#include "base/fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

static FatalHook fatal_hook = nullptr;

void set_fatal_hook(FatalHook hook) { fatal_hook = hook; }

void fatal(int status, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fatal_exit(status);
}

void fatal_exit(int status) {
    fflush(stdout);
    fflush(stderr);
    if (fatal_hook) fatal_hook(status);
    exit(status);
}
