// Files of an installed tessel, found from where the program itself lies,
// so that an installation works under any prefix it was copied to.
#ifndef APP_INSTALL_PATHS_H
#define APP_INSTALL_PATHS_H

#include <string>

// An absolute path is kept as it is; a relative one is taken under the
// install prefix, the folder above the one that holds `program` (the
// program's file, as /prefix/bin/tessel). Without a program file the
// prefix the build was configured with is used.
std::string install_path(const char* path, const std::string& program);

// The running program's file (/proc/self/exe), "" when it cannot be told.
std::string program_file();

// Points the built-in picture (the `filename` default and the picture of
// the argument vector used without arguments) at the installed one when
// the build setting names it relative to the prefix.
void use_installed_default_picture();

#endif
