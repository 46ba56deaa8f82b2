// What the real tessel binary tells the desktop about its window: the
// class, the title in UTF-8 beside WM_NAME, its process, its machine, an
// icon from the picture and its size hints, read with xprop and Xlib.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/window_props.h"
#include "support/game_e2e.h"

namespace {

using namespace tessel_test;

// The output of xprop for some properties of a window.
std::string xprop(const XServer& server, Window w, const std::string& props) {
    const std::string cmd = "xprop -display " + server.name() + " -id " + std::to_string(w) + " " + props;
    std::string out;
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
    return out;
}

// The line of xprop's output that starts with `name(`, "" when there is none.
std::string xprop_line(const std::string& out, const std::string& name) {
    for (size_t at = 0; at < out.size();) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        if (out.compare(at, name.size() + 1, name + "(") == 0) return out.substr(at, end - at);
        at = end + 1;
    }
    return "";
}

// A CARDINAL property of format 32 as longs, empty when missing.
std::vector<unsigned long> cardinals(Display* d, Window w, const char* name) {
    std::vector<unsigned long> out;
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1 << 20, False, XA_CARDINAL, &type, &format, &n,
                           &after, &data) == Success &&
        data && format == 32) {
        // Xlib hands format 32 data over in longs, sign-extended.
        const unsigned long* v = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < n; i++) out.push_back(v[i] & 0xfffffffful);
    }
    if (data) XFree(data);
    return out;
}

class WindowProps : public ServerTest<800, 600> {};

TEST_P(WindowProps, ClassTitlePidMachineIconAndSizes) {
    // 300 x 200: the icon is the middle 200 x 200, its four quarters the
    // picture's four colours.
    std::string file = write_picture(quadrant_picture(300, 200));
    TesselRun run(&server, {"-file", file, "-w", "3", "-h", "2", "-no_flip", "-no_crop"});
    const Window w = run.window();
    ASSERT_NE(w, 0u);

    ASSERT_TRUE(run.wait_title("mosaik:  00:01"));
    const std::string out = xprop(server, w, "WM_CLASS WM_NAME _NET_WM_NAME _NET_WM_ICON_NAME _NET_WM_PID "
                                             "WM_CLIENT_MACHINE WM_NORMAL_HINTS _NET_WM_ICON");
    EXPECT_EQ(xprop_line(out, "WM_CLASS"), "WM_CLASS(STRING) = \"tessel\", \"Tessel\"") << out;
    EXPECT_EQ(xprop_line(out, "WM_NAME"), "WM_NAME(STRING) = \"mosaik:  00:01\"") << out;
    EXPECT_EQ(xprop_line(out, "_NET_WM_NAME"), "_NET_WM_NAME(UTF8_STRING) = \"mosaik:  00:01\"") << out;
    EXPECT_EQ(xprop_line(out, "_NET_WM_ICON_NAME"), "_NET_WM_ICON_NAME(UTF8_STRING) = \"mosaik:  00:01\"") << out;
    EXPECT_EQ(xprop_line(out, "_NET_WM_PID"), "_NET_WM_PID(CARDINAL) = " + std::to_string(run.pid())) << out;
    char host[256] = {0};
    gethostname(host, sizeof host - 1);
    EXPECT_EQ(xprop_line(out, "WM_CLIENT_MACHINE"), std::string("WM_CLIENT_MACHINE(STRING) = \"") + host + "\"")
        << out;
    EXPECT_NE(xprop_line(out, "_NET_WM_ICON").find("Icon (16 x 16)"), std::string::npos) << out;
    EXPECT_NE(out.find("program specified minimum size: 100 by 100"), std::string::npos) << out;

    // The icons: 16, 32 and 48 pixels square, each the middle square of
    // the picture: red, green, blue and yellow quarters, opaque.
    const std::vector<unsigned long> icon = cardinals(d, w, "_NET_WM_ICON");
    size_t at = 0;
    for (unsigned long size : {16ul, 32ul, 48ul}) {
        SCOPED_TRACE("icon " + std::to_string(size));
        ASSERT_GE(icon.size(), at + 2 + size * size);
        EXPECT_EQ(icon[at], size);
        EXPECT_EQ(icon[at + 1], size);
        auto px = [&](unsigned long x, unsigned long y) { return icon[at + 2 + y * size + x]; };
        const unsigned long lo = size / 4, hi = size * 3 / 4;
        EXPECT_EQ(px(lo, lo), 0xffff0000ul);
        EXPECT_EQ(px(hi, lo), 0xff00ff00ul);
        EXPECT_EQ(px(lo, hi), 0xff0000fful);
        EXPECT_EQ(px(hi, hi), 0xffffff00ul);
        at += 2 + size * size;
    }
    EXPECT_EQ(at, icon.size());

    run.key(XK_q);
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.status(), 0);
}

INSTANTIATE_TEST_SUITE_P(Depths, WindowProps, ::testing::Values(24, 8));

TEST(TitleUtf8, LatinOneTextBecomesUtf8AndUtf8StaysAsItIs) {
    struct Case {
        const char* text;
        const char* utf8;
    };
    const Case cases[] = {
        {"mosaik:  00:01", "mosaik:  00:01"},
        {"caf\xe9", "caf\xc3\xa9"},                 // Latin-1 e acute
        {"caf\xc3\xa9", "caf\xc3\xa9"},             // already UTF-8
        {"\xff\xfe", "\xc3\xbf\xc3\xbe"},           // never valid UTF-8
        {"a\xc3", "a\xc3\x83"},                     // a sequence cut short
        {"\xc0\xaf", "\xc3\x80\xc2\xaf"},           // overlong form
        {"\xe2\x82\xac", "\xe2\x82\xac"},           // euro sign
    };
    for (const Case& c : cases) EXPECT_EQ(title_utf8(c.text), c.utf8) << c.text;
}

}  // namespace
