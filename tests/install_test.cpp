// The installation: `cmake --install` into a fresh prefix puts the program,
// its bundled picture, the desktop entry, the AppStream data and the icons
// in place; the installed program started without arguments plays the
// bundled picture; the desktop files validate; the committed icons are what
// the project's icon generator draws.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/game_e2e.h"
#include "icon.h"

namespace {

using tessel_test::read_window;
using tessel_test::TesselRun;
using tessel_test::wait_until;
using tessel_test::XServer;

// Runs a shell command; answers its exit status and, in *out, what it
// wrote to standard output and standard error.
int run_command(const std::string& cmd, std::string* out) {
    FILE* f = popen((cmd + " 2>&1").c_str(), "r");
    if (!f) return -1;
    char buf[4096];
    size_t n;
    out->clear();
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
    const int st = pclose(f);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool is_file(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A fresh installation under a temporary prefix, removed again at the end.
class Installation {
public:
    Installation() {
        char tmpl[] = "/tmp/tessel-prefix-XXXXXX";
        if (mkdtemp(tmpl)) prefix = tmpl;
        status = run_command("cmake --install '" + std::string(TESSEL_BUILD_DIR) + "' --prefix '" + prefix + "'",
                             &log);
    }
    ~Installation() {
        std::string ignored;
        if (prefix.size() > 5) run_command("rm -rf '" + prefix + "'", &ignored);
    }
    std::string prefix, log;
    int status = -1;
};

// The installed program started with no argument at all on a display.
class BareRun {
public:
    BareRun(const std::string& program, const std::string& display) {
        pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            setenv("DISPLAY", display.c_str(), 1);
            execl(program.c_str(), "tessel", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~BareRun() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    pid_t pid = -1;
};

// The viewable top-level window named `name`, 0 when there is none.
Window window_named(Display* d, const std::string& name) {
    Window found = 0, root, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) return 0;
    for (unsigned i = 0; i < n && !found; i++) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable &&
            tessel_test::window_name(d, kids[i]).rfind(name, 0) == 0)
            found = kids[i];
    }
    if (kids) XFree(kids);
    return found;
}

TEST(Install, InstalledProgramWithoutArgumentsPlaysTheBundledPicture) {
    Installation inst;
    ASSERT_EQ(inst.status, 0) << inst.log;
    const std::string share = inst.prefix + "/share";
    for (const char* file : {"/bin/tessel", "/share/tessel/tessel.gif", "/share/tessel/tessel-double.gif",
                             "/share/applications/org.tessel.tessel.desktop",
                             "/share/metainfo/org.tessel.tessel.metainfo.xml",
                             "/share/icons/hicolor/scalable/apps/tessel.svg"})
        EXPECT_TRUE(is_file(inst.prefix + file)) << file;
    for (int size : icon::kSizes) {
        const std::string dim = std::to_string(size) + "x" + std::to_string(size);
        EXPECT_TRUE(is_file(share + "/icons/hicolor/" + dim + "/apps/tessel.png")) << dim;
    }

    // Started bare, it plays the installed picture: the same table as the
    // built program shows with the bundled picture named (the scatter is
    // the same in every run).
    XServer server(24, 1280, 1024);
    ASSERT_TRUE(server.ok()) << server.error();
    Display* d = server.display();
    Window bare = 0;
    tessel_test::Image installed;
    {
        BareRun run(inst.prefix + "/bin/tessel", server.name());
        ASSERT_TRUE(wait_until([&] { return (bare = window_named(d, "mosaik")) != 0; }));
        ASSERT_TRUE(tessel_test::settle(d, bare));
        ASSERT_TRUE(wait_until([&] { return tessel_test::backdrop_mismatches(d, read_window(d, bare), 20) > 1000; }));
        ASSERT_TRUE(tessel_test::settle(d, bare));
        installed = read_window(d, bare);
    }
    ASSERT_TRUE(wait_until([&] { return window_named(d, "mosaik") == 0; }));
    TesselRun built(&server, {"-file", std::string(TESSEL_SOURCE_DIR) + "/data/tessel.gif"});
    const Window w = built.window();
    ASSERT_NE(w, 0u);
    EXPECT_TRUE(wait_until([&] {
        tessel_test::settle(d, w);
        const tessel_test::Image img = read_window(d, w);
        return img.width == installed.width && img.height == installed.height && img.rgb == installed.rgb;
    })) << tessel_test::save_ppm(installed, "tessel_installed") << " " << tessel_test::save_ppm(read_window(d, w), "tessel_built");
    built.key(XK_q);
    ASSERT_TRUE(built.wait_exit());
    EXPECT_EQ(built.err(), "");

    // The installed desktop files validate as they are.
    std::string out;
    EXPECT_EQ(run_command("desktop-file-validate '" + share + "/applications/org.tessel.tessel.desktop'", &out), 0)
        << out;
    EXPECT_EQ(out, "");
    EXPECT_EQ(run_command("appstreamcli validate --no-net --pedantic '" + share +
                              "/metainfo/org.tessel.tessel.metainfo.xml'",
                          &out),
              0)
        << out;
}

// The fields of a PNG file: size, colour type and the inflated rows.
struct Png {
    unsigned width = 0, height = 0;
    int depth = 0, colour = 0;
    std::string rows;
};

uint32_t be32(const std::string& s, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(s[at])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8 |
           static_cast<unsigned char>(s[at + 3]);
}

// Reads a PNG file of one IDAT chunk as the icon writer makes it, checking
// the signature and every chunk's check sum.
::testing::AssertionResult parse_png(const std::string& file, Png* png) {
    if (file.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) != 0) return ::testing::AssertionFailure() << "no PNG signature";
    std::string packed;
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t len = be32(file, at);
        if (at + 12 + len > file.size()) return ::testing::AssertionFailure() << "chunk past the end";
        const std::string type = file.substr(at + 4, 4);
        const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(file.data() + at + 4), len + 4);
        if (crc != be32(file, at + 8 + len)) return ::testing::AssertionFailure() << "bad check sum of " << type;
        if (type == "IHDR") {
            png->width = be32(file, at + 8);
            png->height = be32(file, at + 12);
            png->depth = static_cast<unsigned char>(file[at + 16]);
            png->colour = static_cast<unsigned char>(file[at + 17]);
        } else if (type == "IDAT") {
            packed += file.substr(at + 8, len);
        } else if (type == "IEND") {
            uLongf size = static_cast<uLongf>((png->width * 4 + 1) * png->height);
            png->rows.assign(size, '\0');
            if (uncompress(reinterpret_cast<Bytef*>(&png->rows[0]), &size,
                           reinterpret_cast<const Bytef*>(packed.data()), packed.size()) != Z_OK ||
                size != png->rows.size())
                return ::testing::AssertionFailure() << "image data do not inflate to the rows";
            return ::testing::AssertionSuccess();
        }
        at += 12 + len;
    }
    return ::testing::AssertionFailure() << "no IEND chunk";
}

TEST(Desktop, EntryAndMetainfoValidate) {
    std::string out;
    const std::string dir = std::string(TESSEL_SOURCE_DIR) + "/desktop/";
    EXPECT_EQ(run_command("desktop-file-validate '" + dir + "org.tessel.tessel.desktop'", &out), 0) << out;
    EXPECT_EQ(out, "");
    EXPECT_EQ(run_command("appstreamcli validate --no-net --pedantic '" + dir + "org.tessel.tessel.metainfo.xml'",
                          &out),
              0)
        << out;
}

TEST(Desktop, CommittedIconsAreTheGeneratorsDrawing) {
    // Every committed icon file is byte for byte what the generator draws
    // (build/tools/make_icon desktop/icons writes them).
    const std::string dir = std::string(TESSEL_SOURCE_DIR) + "/desktop/icons/";
    for (const auto& f : icon::IconFiles()) {
        SCOPED_TRACE(f.first);
        const std::string committed = read_bytes(dir + f.first);
        EXPECT_EQ(committed, std::string(f.second.begin(), f.second.end()));
    }
}

TEST(Desktop, IconPngsHoldTheDrawing) {
    // Each PNG is a well-formed 8-bit RGBA image whose rows are the
    // drawing at its size: a transparent corner, the opaque tile inside.
    for (int size : icon::kSizes) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> rgba = icon::Render(size);
        const pngw::Bytes bytes = pngw::EncodePng(size, size, rgba);
        Png png;
        ASSERT_TRUE(parse_png(std::string(bytes.begin(), bytes.end()), &png));
        EXPECT_EQ(png.width, static_cast<unsigned>(size));
        EXPECT_EQ(png.height, static_cast<unsigned>(size));
        EXPECT_EQ(png.depth, 8);
        EXPECT_EQ(png.colour, 6);
        std::string want;
        for (int y = 0; y < size; y++) {
            want += '\0';  // no filter
            want.append(reinterpret_cast<const char*>(&rgba[static_cast<size_t>(y) * size * 4]),
                        static_cast<size_t>(size) * 4);
        }
        EXPECT_TRUE(png.rows == want);
        EXPECT_EQ(rgba[3], 0);  // top left corner: nothing
        const size_t mid = (static_cast<size_t>(size / 2) * size + size / 2) * 4;
        EXPECT_EQ(rgba[mid + 3], 255);
    }
    // A short or empty image gives no file.
    EXPECT_TRUE(pngw::EncodePng(4, 4, std::vector<uint8_t>(63)).empty());
    EXPECT_TRUE(pngw::EncodePng(0, 4, {}).empty());
}

}  // namespace
