// Hostile and clumsy input through the real binary: option values and
// puzzle files made to freeze, end or garble the game. Each case either
// ends with the program's own message and a clean status, or gives a game
// that still answers q within a second. None may hang, die of a signal or
// leave an Xlib protocol dump.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/game_e2e.h"

namespace {

using namespace tessel_test;
using tessel_test::TesselRun;
using tessel_test::XServer;

// One double-sided tile of 200 x 200, its centre at (100, 100).
std::string double_sided_file(const std::string& options = "") {
    std::vector<gifw::Block> ext = {{0x13, "200x200"}};
    if (!options.empty()) ext.push_back({0x10, options});
    return write_picture(quadrant_picture(200, 200, true), ext);
}

const std::vector<std::string> kOneTile = {"-w", "1", "-h", "1", "-setup", "0", "-side", "0", "-dist", "0"};

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void expect_no_x_dump(const TesselRun& run, const std::string& what) {
    EXPECT_EQ(run.err().find("X Error"), std::string::npos) << what << ": " << run.err();
    EXPECT_EQ(run.err().find("XIO"), std::string::npos) << what << ": " << run.err();
}

// Waits until the program has handled every event sent so far: the title
// is rewritten at a whole second only while the program is idle. The first
// change may come just before it read the last events; a second change
// cannot come before it has handled them.
bool handled(TesselRun* run) {
    for (int i = 0; i < 2; i++) {
        const std::string before = run->title();
        if (!tessel_test::wait_until([&] { return run->exited() || run->title() != before; }, 60)) return false;
    }
    return !run->exited();
}

// Values and files the program refuses with a message of its own.
struct Refusal {
    const char* name;
    std::function<std::vector<std::string>()> args;
    const char* message;  // the whole of standard error
    int status;
};

class Hostile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.ok()) << server.error(); }
    XServer server{24, 1280, 1024};
};

TEST_F(Hostile, RefusedWithAMessage) {
    const std::string picture = double_sided_file();
    auto file = [](const std::string& f, std::vector<std::string> more) {
        return [f, more] { return with({"-file", f}, more); };
    };
    const Refusal cases[] = {
        {"endless turn", file(picture, {"-ttb", "inf"}), "*** option -ttb: 'inf' is out of range (-10 to 10)\n", 0},
        {"endless flip", file(picture, {"-ftb", "1e9"}), "*** option -ftb: '1e9' is out of range (-10 to 10)\n", 0},
        {"large turn delta in the file", file(double_sided_file("-ttd 1e300"), {}),
         "*** option -ttd: '1e300' is out of range (-10 to 10)\n", 0},
        {"large flip delta in the file", file(double_sided_file("-ftd 5e5"), {}),
         "*** option -ftd: '5e5' is out of range (-10 to 10)\n", 0},
        {"shadow of int max", file(picture, {"-shadow", "2147483647"}),
         "*** option -shadow: '2147483647' is out of range (0 to 255)\n", 0},
        {"shadow beyond a pixmap", file(picture, {"-shadow", "100000"}),
         "*** option -shadow: '100000' is out of range (0 to 255)\n", 0},
        {"distortion of int max", file(picture, {"-dist", "2147483647"}),
         "*** option -dist: '2147483647' is out of range (-100 to 100)\n", 0},
        {"distortion of many cells", file(double_sided_file("-dist 65536"), {}),
         "*** option -dist: '65536' is out of range (-100 to 100)\n", 0},
        {"double-sided height of 1.1e9", file(picture, {"-wh", "1100000000"}),
         "*** option -wh: '1100000000' is out of range (0 to 32767)\n", 0},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        TesselRun run(&server, c.args());
        ASSERT_TRUE(run.wait_exit()) << c.name;
        EXPECT_EQ(run.status(), c.status) << c.name;
        EXPECT_EQ(run.err(), c.message) << c.name;
        expect_no_x_dump(run, c.name);
    }
}

// A picture file of 79 bytes that claims 16384 x 16384 pixels is refused at
// once, before its pixels are allocated.
TEST_F(Hostile, HugeClaimedSizeIsRefusedAtOnce) {
    gifw::Bytes lzw;
    const unsigned char pixels[4] = {0, 1, 0, 1};
    ASSERT_TRUE(gifw::LzwEncode(pixels, 4, 2, true, &lzw));
    gifw::Builder b;
    b.Header("GIF89a", 16384, 16384, 1).ColorTable({0, 0, 0, 255, 255, 255}, 1);
    b.Descriptor(16384, 16384, false, 0).ImageData(2, lzw).Trailer();
    const std::string path = "/tmp/tessel_hostile_claim_" + std::to_string(getpid()) + ".gif";
    ASSERT_TRUE(gifw::WriteFile(path, b.bytes()));
    TesselRun run(&server, {"-file", path});
    ASSERT_TRUE(run.wait_exit(2.0));
    EXPECT_LT(run.status(), 1000);
    EXPECT_NE(run.err().find("bad GIF image size 16384x16384"), std::string::npos) << run.err();
    expect_no_x_dump(run, "claim");
    unlink(path.c_str());
}

// A writer on the other end of a named pipe: it sends `head`, then `body`
// over and over (or nothing more, holding the pipe open) until stopped.
class PipeWriter {
public:
    PipeWriter(const gifw::Bytes& head, const gifw::Bytes& body) {
        path_ = "/tmp/tessel_hostile_pipe_" + std::to_string(getpid()) + "_" + std::to_string(serial_++);
        unlink(path_.c_str());
        mkfifo(path_.c_str(), 0600);
        signal(SIGPIPE, SIG_IGN);
        thread_ = std::thread([this, head, body] {
            int fd = open(path_.c_str(), O_WRONLY);
            if (fd < 0) return;
            bool ok = write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size());
            while (ok && !stop_) {
                if (body.empty()) {
                    usleep(10000);
                    continue;
                }
                ok = write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size());
            }
            close(fd);
        });
    }
    ~PipeWriter() {
        stop_ = true;
        // A reader that never came: open the pipe once so the writer's open returns.
        int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        thread_.join();
        if (fd >= 0) close(fd);
        unlink(path_.c_str());
    }
    const std::string& path() const { return path_; }

private:
    static int serial_;
    std::string path_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};
int PipeWriter::serial_ = 0;

gifw::Bytes header_of(int w, int h) {
    gifw::Builder b;
    b.Header("GIF89a", w, h, 1).ColorTable({0, 0, 0, 255, 255, 255}, 1);
    return b.bytes();
}

TEST_F(Hostile, EndlessStreamsAreCutOff) {
    struct Case {
        const char* name;
        gifw::Bytes head, body;
        const char* message;
    };
    // Raster data that never ends: sub-blocks of 255 bytes behind a
    // 100 x 100 image descriptor.
    gifw::Builder raster_head;
    raster_head.Raw(header_of(100, 100)).Descriptor(100, 100, false, 0).Byte(2);
    gifw::Bytes raster_block(256, 0x55);
    raster_block[0] = 255;
    // Extension blocks without end: small comment blocks, one after another,
    // and one extension whose sub-blocks never end.
    const gifw::Bytes small_ext = {0x21, 0xfe, 1, 'x', 0};
    gifw::Builder long_head;
    long_head.Raw(header_of(100, 100)).Byte(0x21).Byte(0xfe);
    const Case cases[] = {
        {"raster", raster_head.bytes(), raster_block, "more image data than 100x100 pixels take"},
        {"many extensions", header_of(100, 100), small_ext, "more than 1024 extension blocks"},
        {"one endless extension", long_head.bytes(), raster_block, "bytes of extension data"},
        // A photo is read whole before it is decoded: an endless one is
        // refused at the file limit, not read until memory runs out.
        {"endless PNG", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}, gifw::Bytes(65536, 0), "file larger than"},
    };
    for (const Case& c : cases) {
        PipeWriter pipe(c.head, c.body);
        TesselRun run(&server, {"-file", pipe.path()});
        ASSERT_TRUE(run.wait_exit()) << c.name;
        EXPECT_LT(run.status(), 1000) << c.name;
        EXPECT_NE(run.err().find(c.message), std::string::npos) << c.name << ": " << run.err();
        expect_no_x_dump(run, c.name);
    }
}

// A file (which can be measured) with far more raster data than its
// pixels take is refused without reading it all.
TEST_F(Hostile, OverlongRasterInAFileIsRefused) {
    gifw::Builder b;
    b.Raw(header_of(100, 100)).Descriptor(100, 100, false, 0).Byte(2);
    for (int i = 0; i < 4000; i++) {
        b.Byte(255);
        for (int j = 0; j < 255; j++) b.Byte(0x55);
    }
    b.Byte(0).Trailer();
    const std::string path = "/tmp/tessel_hostile_long_" + std::to_string(getpid()) + ".gif";
    ASSERT_TRUE(gifw::WriteFile(path, b.bytes()));
    TesselRun run(&server, {"-file", path});
    ASSERT_TRUE(run.wait_exit());
    EXPECT_LT(run.status(), 1000);
    EXPECT_NE(run.err().find("more image data than 100x100 pixels take"), std::string::npos) << run.err();
    unlink(path.c_str());
}

// A file that stalls half-way through: an interrupt ends the load.
TEST_F(Hostile, InterruptEndsAStalledLoad) {
    PipeWriter pipe(header_of(100, 100), {});
    TesselRun run(&server, {"-file", pipe.path()});
    // The program has opened the pipe and waits in the header's colour table.
    ASSERT_TRUE(tessel_test::wait_until([&] {
        return access(("/proc/" + std::to_string(run.pid()) + "/fd/3").c_str(), F_OK) == 0 || run.exited();
    }));
    usleep(200000);
    ASSERT_FALSE(run.exited()) << run.err();
    run.signal(SIGINT);
    ASSERT_TRUE(run.wait_exit(1.0));
    EXPECT_EQ(run.status(), 0);
    EXPECT_EQ(run.out(), "terminated\n");
}

// Long animations: one click starts a turn or turn-over of ten seconds; the
// game reads its events meanwhile, so each way of ending it works at once.
enum class End { Q, Escape, Close, Interrupt };

struct AnimationCase {
    const char* name;
    std::vector<std::string> options;
    unsigned button;
    End end;
};

class LongAnimation : public ::testing::TestWithParam<AnimationCase> {};

TEST_P(LongAnimation, EndsAtOnce) {
    const AnimationCase& c = GetParam();
    XServer server(24, 1280, 1024);
    ASSERT_TRUE(server.ok()) << server.error();
    Display* d = server.display();
    TesselRun run(&server, with(with({"-file", double_sided_file()}, kOneTile), c.options));
    Window w = run.window();
    ASSERT_NE(w, 0u) << run.err();
    tessel_test::click(d, w, c.button, 130, 100);
    usleep(300000);  // the animation is under way
    ASSERT_FALSE(run.exited());
    switch (c.end) {
    case End::Q: run.key(XK_q); break;
    case End::Escape: run.key(XK_Escape); break;
    case End::Close: run.close_window(); break;
    case End::Interrupt: run.signal(SIGINT); break;
    }
    ASSERT_TRUE(run.wait_exit(1.0)) << c.name;
    EXPECT_EQ(run.status(), 0);
    EXPECT_EQ(run.out(), "terminated\n");
    EXPECT_EQ(run.err(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Ways, LongAnimation,
    ::testing::Values(AnimationCase{"turn, q", {"-ttb", "10"}, 1, End::Q},
                      AnimationCase{"turn, Escape", {"-ttb", "10"}, 3, End::Escape},
                      AnimationCase{"turn by delta, close", {"-ttb", "0", "-ttd", "10"}, 1, End::Close},
                      AnimationCase{"turn, interrupt", {"-ttb", "10"}, 1, End::Interrupt},
                      AnimationCase{"turn-over, q", {"-ftb", "10"}, 2, End::Q},
                      AnimationCase{"turn-over, interrupt", {"-ftb", "10"}, 2, End::Interrupt},
                      AnimationCase{"turn-over by delta, close", {"-ftb", "0", "-ftd", "10"}, 2, End::Close}),
    [](const ::testing::TestParamInfo<AnimationCase>& case_info) { return "case" + std::to_string(case_info.index); });

// Sizes and keys that once ended the game with a protocol error, by
// exhausting memory or by shrinking the picture to nothing: each game
// still answers q within a second.
struct KeyCase {
    const char* name;
    std::function<std::string()> file;
    std::vector<std::string> options;
    std::function<void(Display*, Window, TesselRun*)> keys;
};

TEST_F(Hostile, GamesThatStillAnswer) {
    auto presses = [](KeySym key, int n, bool shift) {
        return [=](Display* d, Window w, TesselRun* run) {
            (void)d;
            (void)w;
            for (int i = 0; i < n; i++) run->key(key, shift);
            ASSERT_TRUE(handled(run));
        };
    };
    auto nothing = [](Display*, Window, TesselRun*) {};
    const KeyCase cases[] = {
        // Both faces together are 40000 pixels high, more than a pixmap holds.
        {"faces taller than a pixmap", [] { return double_sided_file(); }, {"-ww", "10", "-wh", "20000"},
         nothing},
        {"480 tiles one pixel wide", [] { return write_picture(tessel_test::gradient_picture(480, 640)); },
         {"-w", "480", "-h", "1"}, nothing},
        {"widest relief", [] { return double_sided_file(); }, with(kOneTile, {"-shadow", "255"}), nothing},
        {"large picture, zoom in", [] { return write_picture(tessel_test::gradient_picture(300, 400)); },
         {"-ww", "6000"}, presses(XK_plus, 8, true)},
        {"default size, 80 zoom-ins", [] { return write_picture(tessel_test::gradient_picture(300, 400)); }, {},
         presses(XK_KP_Add, 80, false)},
        {"one pixel wide, zoom out", [] { return write_picture(tessel_test::gradient_picture(1, 5000)); },
         {"-no_crop", "-w", "1", "-h", "4"}, presses(XK_minus, 3, false)},
        {"huge window, End",
         [] { return write_picture(tessel_test::gradient_picture(300, 400)); },
         {},
         [](Display* d, Window w, TesselRun* run) {
             XResizeWindow(d, w, 32767, 32767);
             XSync(d, False);
             run->key(XK_End);
             ASSERT_TRUE(handled(run));
         }},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        TesselRun run(&server, with({"-file", c.file()}, c.options));
        Window w = run.window();
        ASSERT_NE(w, 0u) << c.name << ": " << run.err();
        c.keys(server.display(), w, &run);
        ASSERT_FALSE(run.exited()) << c.name << ": " << run.err();
        run.key(XK_q);
        ASSERT_TRUE(run.wait_exit(1.0)) << c.name;
        EXPECT_EQ(run.status(), 0) << c.name;
        EXPECT_EQ(run.err(), "") << c.name;
    }
}

}  // namespace

namespace {

// A size that does not divide evenly: any sequence of zoom keys that comes
// back to the start level shows exactly the pictures of the start.
TEST(HostileZoom, BackToTheStartLevelShowsTheStartPixels) {
    XServer server(24, 1280, 1024);
    ASSERT_TRUE(server.ok()) << server.error();
    Display* d = server.display();
    TesselRun run(&server, {"-file", write_picture(tessel_test::gradient_picture(300, 400)), "-ww", "479", "-rand", "7"});
    Window w = run.window();
    ASSERT_NE(w, 0u) << run.err();
    ASSERT_TRUE(handled(&run));
    const tessel_test::Image start = tessel_test::read_window(d, w);
    struct Step {
        KeySym key;
        bool shift;
        int times;
    };
    const std::vector<std::vector<Step>> sequences = {
        {{XK_KP_Subtract, false, 1}, {XK_KP_Add, false, 1}},
        {{XK_KP_Add, true, 3}, {XK_KP_Subtract, false, 6}},
        {{XK_KP_Subtract, true, 2}, {XK_KP_Add, false, 3}, {XK_KP_Subtract, false, 1}, {XK_KP_Add, false, 2}},
    };
    for (size_t s = 0; s < sequences.size(); s++) {
        // Each sequence 60 times over.
        for (int round = 0; round < 60; round++)
            for (const Step& step : sequences[s])
                for (int i = 0; i < step.times; i++) run.key(step.key, step.shift);
        ASSERT_TRUE(handled(&run));
        const tessel_test::Image now = tessel_test::read_window(d, w);
        ASSERT_EQ(now.width, start.width);
        int differ = 0;
        for (size_t i = 0; i < now.rgb.size(); i++) differ += now.rgb[i] != start.rgb[i];
        EXPECT_EQ(differ, 0) << "sequence " << s << ": " << tessel_test::save_ppm(now, "tessel_zoom_drift");
    }
    run.key(XK_q);
    ASSERT_TRUE(run.wait_exit());
}

}  // namespace
