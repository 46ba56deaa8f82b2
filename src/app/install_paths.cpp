/*
 * Finds installed files by going two folders up from the running program: /opt/t/bin/tessel and
 * share/a.gif give /opt/t/share/a.gif.
 */
#include "app/install_paths.h"

#include <unistd.h>

#include <climits>

#include "base/settings.h"

#ifndef TESSEL_INSTALL_PREFIX
#define TESSEL_INSTALL_PREFIX "/usr/local"
#endif

namespace {
std::string parent_folder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}
}  // namespace

std::string install_path(const char* path, const std::string& program) {
    if (path[0] == '/') return path;
    std::string prefix = program.empty() ? TESSEL_INSTALL_PREFIX : parent_folder(parent_folder(program));
    // The root already ends in a slash, so /bin/tessel gives the prefix "/" and not "//".
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    return prefix + path;
}

std::string program_file() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    // readlink() writes no terminating zero, so the length has to be passed.
    return std::string(buf, static_cast<size_t>(n));
}

void use_installed_default_picture() {
    // Kept for the whole run: the settings point into it.
    static std::string picture;
    picture = install_path(TESSEL_DEFAULT_PICTURE, program_file());
    // Both pointers are taken after the assignment, which may move the string's memory.
    filename = picture.c_str();
    def_argv[2] = &picture[0];
}
