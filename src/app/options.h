// The command line: the parser that sets the settings from the words of an
// argument vector, and the usage text.
#ifndef APP_OPTIONS_H
#define APP_OPTIONS_H

// Sets the settings from argv[1] ... argv[argc - 1]; an unrecognised option
// prints the usage text and ends the program.
void scan_args(int argc, char** argv);
// Prints the usage text (with the tuning options when verbose is set) and
// ends the program with status 0.
[[noreturn]] void usage();

#endif
