// Where an installed tessel looks for its files: under the prefix it lies
// in, found from its own file.
#include <gtest/gtest.h>

#include <string>

#include "app/install_paths.h"

namespace {

// Checks how a picture path is resolved: a relative path is joined to the prefix two levels above
// the program file, an absolute one comes back unchanged even with no program file.
// "/opt/games/bin/tessel" gives the prefix "/opt/games", while "/bin/tessel" and plain "/tessel"
// both leave an empty prefix.
TEST(InstallPath, RelativeUnderTheProgramsPrefixAbsoluteAsItIs) {
    struct Case {
        const char* path;
        const char* program;
        const char* want;
    };
    const Case cases[] = {
        {"share/tessel/tessel.gif", "/opt/games/bin/tessel", "/opt/games/share/tessel/tessel.gif"},
        {"share/tessel/tessel.gif", "/usr/bin/tessel", "/usr/share/tessel/tessel.gif"},
        {"share/tessel/tessel.gif", "/bin/tessel", "/share/tessel/tessel.gif"},
        {"share/tessel/tessel.gif", "/tessel", "/share/tessel/tessel.gif"},
        {"/XFree86/lib/X11/xfree86.gif", "/opt/games/bin/tessel", "/XFree86/lib/X11/xfree86.gif"},
        {"/XFree86/lib/X11/xfree86.gif", "", "/XFree86/lib/X11/xfree86.gif"},
    };
    for (const Case& c : cases) EXPECT_EQ(install_path(c.path, c.program), c.want) << c.path << " " << c.program;
}

TEST(InstallPath, WithoutAProgramFileTheConfiguredPrefix) {
    const std::string p = install_path("share/tessel/tessel.gif", "");
    EXPECT_EQ(p.front(), '/');
    // The configured prefix varies with the build, so only the leading slash and the 24 characters
    // of the relative part with its slash are compared.
    EXPECT_EQ(p.substr(p.size() - 24), "/share/tessel/tessel.gif");
}

TEST(InstallPath, ProgramFileIsThisProcess) {
    const std::string self = program_file();
    ASSERT_FALSE(self.empty());
    EXPECT_EQ(self.substr(self.rfind('/') + 1), "install_paths_test");
}

}  // namespace
