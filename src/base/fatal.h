// The one way the program ends on a fatal error: fatal() writes the message
// to stderr and ends the process with `status`; fatal_exit() only ends it,
// for callers that have written their message already. A fuzz or test
// harness may install a hook that unwinds back to it instead (the hook must
// not return).
#ifndef BASE_FATAL_H
#define BASE_FATAL_H

using FatalHook = void (*)(int status);

// The message is printed exactly as formatted: no line end is added.
[[noreturn]] void fatal(int status, const char* format, ...) __attribute__((format(printf, 2, 3)));
[[noreturn]] void fatal_exit(int status);
void set_fatal_hook(FatalHook hook);

#endif
