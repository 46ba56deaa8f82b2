// The one way the program ends on a fatal error. The message has already
// been written by the caller; this only ends the process with `status`.
// A fuzz or test harness may install a hook that unwinds back to it instead
// (the hook must not return).
#ifndef BASE_FATAL_H
#define BASE_FATAL_H

using FatalHook = void (*)(int status);

[[noreturn]] void fatal_exit(int status);
void set_fatal_hook(FatalHook hook);

#endif
