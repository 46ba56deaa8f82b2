// Colour allocation on real servers: straight allocation on TrueColor, and
// on PseudoColor the stock-taking of shared cells, sharing, new cells and
// the nearest colour once another client has filled the colormap.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "image/color_mapper.h"
#include "support/xserver.h"

namespace {

XColor rgb(unsigned short r, unsigned short g, unsigned short b) {
    XColor c{};
    c.red = r, c.green = g, c.blue = b;
    c.flags = DoRed | DoGreen | DoBlue;
    return c;
}

int marked(const ColorMapper& m) {
    int n = 0;
    for (int i = 0; i < m.cells; i++) n += m.colors[i].flags != 0;
    return n;
}

// Allocates every free cell of the default colormap as a private cell.
std::vector<unsigned long> fill_colormap(Display* other) {
    std::vector<unsigned long> cells;
    unsigned long pix;
    Colormap cmap = DefaultColormap(other, DefaultScreen(other));
    while (XAllocColorCells(other, cmap, False, nullptr, 0, &pix, 1)) cells.push_back(pix);
    XSync(other, False);
    return cells;
}

TEST(TrueColorMapper, EveryRequestGoesToTheServer) {
    tessel_test::XServer server(24);
    ASSERT_TRUE(server.ok()) << server.error();
    Port port(server.display());
    EXPECT_EQ(port.GetDisplay(), server.display());
    ColorMapper* m = port.GetMapper();
    EXPECT_EQ(m->cells, 0);
    EXPECT_EQ(m->colors, nullptr);
    EXPECT_EQ(port.AllocNamedColor("grey50"), 0x7f7f7fu);
    EXPECT_EQ(port.AllocNamedColor("#123456"), 0x123456u);
    XColor c = rgb(0xffff, 0x8000, 0x0000);
    EXPECT_EQ(m->alloc_color(&c), 0xff8000u);
}

TEST(TrueColorMapper, UnknownColourNameEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            tessel_test::XServer server(24);
            Port port(server.display());
            port.AllocNamedColor("no-such-colour");
        },
        ::testing::ExitedWithCode(0), "\n\\*\\*\\* failed to query color 'no-such-colour'\n\n");
}

TEST(PseudoColorOverflow, FullColormapWithoutAnySharedColourEndsTheProgram) {
    // Xvfb always shares black and white; a mapper that found nothing to
    // share stands for a server that holds no shared colour at all.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            tessel_test::XServer server(8);
            ColorMapper m(server.display());
            for (int i = 0; i < m.cells; i++) m.colors[i].flags = 0;
            fill_colormap(server.open_client());
            XColor c = rgb(0x1234, 0x5678, 0x9abc);
            m.alloc_color(&c);
        },
        ::testing::ExitedWithCode(0), "^can't handle colormap overflow \\.\\.\\.\n$");
}

// The server's default colormap on PseudoColor already holds shared
// colours of its own, so the expectations are worked out from what the
// server holds: every allocated cell but the test's own private ones.
class PseudoColorMapper : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok()) << server.error();
        other = server.open_client();
        ASSERT_NE(other, nullptr);
        cmap = DefaultColormap(other, DefaultScreen(other));
    }
    // Another client's shared (read-only) colour.
    unsigned long share(unsigned short r, unsigned short g, unsigned short b) {
        XColor c = rgb(r, g, b);
        EXPECT_TRUE(XAllocColor(other, cmap, &c));
        XSync(other, False);
        return c.pixel;
    }
    // Another client's private (writable) cell holding a colour.
    unsigned long keep_private(unsigned short r, unsigned short g, unsigned short b) {
        unsigned long pix = 0;
        EXPECT_TRUE(XAllocColorCells(other, cmap, False, nullptr, 0, &pix, 1));
        XColor c = rgb(r, g, b);
        c.pixel = pix;
        XStoreColor(other, cmap, &c);
        XSync(other, False);
        private_cells.insert(pix);
        return pix;
    }
    // The shared colours the server holds now, by pixel.
    std::vector<XColor> shared_now() {
        std::vector<unsigned long> free_cells = fill_colormap(other);
        std::set<unsigned long> is_free(free_cells.begin(), free_cells.end());
        if (!free_cells.empty()) XFreeColors(other, cmap, free_cells.data(), static_cast<int>(free_cells.size()), 0);
        XSync(other, False);
        std::vector<XColor> out;
        for (unsigned long i = 0; i < 256; i++) {
            if (is_free.count(i) || private_cells.count(i)) continue;
            XColor c;
            c.pixel = i;
            XQueryColor(other, cmap, &c);
            out.push_back(c);
        }
        return out;
    }
    // The nearest shared colour by the allocator's measure, lowest pixel on
    // ties; *ties counts the cells at that distance.
    static unsigned long nearest(const std::vector<XColor>& shared, const XColor& want, int* ties = nullptr) {
        long best = -1;
        unsigned long pixel = 0;
        int n = 0;
        for (const XColor& c : shared) {
            long dr = (c.red - want.red) / 4, dg = (c.green - want.green) / 4, db = (c.blue - want.blue) / 4;
            long d = dr * dr + dg * dg + db * db;
            if (best < 0 || d < best) {
                best = d, pixel = c.pixel, n = 1;
            } else if (d == best) {
                n++;
            }
        }
        if (ties) *ties = n;
        return pixel;
    }

    tessel_test::XServer server{8};
    Display* other = nullptr;
    Colormap cmap = 0;
    std::set<unsigned long> private_cells;
};

TEST_F(PseudoColorMapper, TakesStockOfSharedCellsOnly) {
    unsigned long mine = share(0x1234, 0x5678, 0x9abc);
    unsigned long priv = keep_private(0x4321, 0x8765, 0xcba9);
    std::vector<XColor> shared = shared_now();

    ColorMapper m(server.display());
    ASSERT_EQ(m.cells, 256);
    ASSERT_NE(m.colors, nullptr);
    std::set<unsigned long> want, got;
    for (const XColor& c : shared) want.insert(c.pixel);
    for (int i = 0; i < m.cells; i++) {
        EXPECT_EQ(m.colors[i].pixel, static_cast<unsigned long>(i));
        if (m.colors[i].flags) got.insert(static_cast<unsigned long>(i));
    }
    EXPECT_EQ(got, want);
    EXPECT_TRUE(got.count(mine));
    EXPECT_FALSE(got.count(priv));
    EXPECT_TRUE(got.count(BlackPixel(other, DefaultScreen(other))));
    EXPECT_EQ(m.colors[mine].red, 0x1212);  // as the server holds it
    // The free cells are free again after the stock-taking.
    XSync(server.display(), False);
    EXPECT_EQ(fill_colormap(other).size(), 256 - want.size() - 1);
}

TEST_F(PseudoColorMapper, SharesCloseColoursAndAllocatesNewOnes) {
    unsigned long grey = share(0x8080, 0x8080, 0x8080);
    unsigned long priv = keep_private(0x2020, 0xc0c0, 0x4040);
    ColorMapper m(server.display());
    const int before = marked(m);

    // 3 x 32 x 32 = 3072 away: the shared cell, no new cell.
    XColor close = rgb(0x8000, 0x8000, 0x8000);
    EXPECT_EQ(m.alloc_color(&close), grey);
    XColor edge = rgb(0x8080 + 4 * 58, 0x8080 + 4 * 57, 0x8080);  // 58² + 57² = 6613
    EXPECT_EQ(m.alloc_color(&edge), grey);
    EXPECT_EQ(marked(m), before);

    // The private cell's colour is not shared: a new cell holds it.
    XColor fresh = rgb(0x2020, 0xc0c0, 0x4040);
    unsigned long cell = m.alloc_color(&fresh);
    EXPECT_NE(cell, priv);
    EXPECT_EQ(marked(m), before + 1);
    XColor q;
    q.pixel = cell;
    XQueryColor(other, cmap, &q);
    EXPECT_EQ(q.red, 0x2020);
    EXPECT_EQ(q.green, 0xc0c0);
    EXPECT_EQ(q.blue, 0x4040);
    // The same colour again: that cell, without a server request.
    XColor again = rgb(0x2020, 0xc0c0, 0x4040);
    EXPECT_EQ(m.alloc_color(&again), cell);
    EXPECT_EQ(marked(m), before + 1);

    // 100² = 10000 is beyond the sharing distance: a cell of its own.
    XColor beyond = rgb(0x8080 + 4 * 100, 0x8080, 0x8080);
    EXPECT_NE(m.alloc_color(&beyond), grey);
    EXPECT_EQ(marked(m), before + 2);

    // Names go the same way.
    Port port(server.display());
    EXPECT_EQ(port.AllocNamedColor("#808080"), grey);
}

TEST_F(PseudoColorMapper, SharingDistanceTruncatesEachComponentTowardZero) {
    unsigned long grey = share(0x8080, 0x8080, 0x8080);
    // The request lies `d` above the shared grey, so every difference is
    // negative: -399 / 4 is -99 (9801, shared), not -100 (10000).
    struct {
        int dr, dg, db;
        bool shared;
    } cases[] = {
        {399, 0, 0, true},    {0, 399, 0, true},      {0, 0, 399, true},  {-399, 0, 0, true},
        {399, 59, 7, true},   // 99² + 14² + 1² = 9998
        {400, 0, 0, false},   {-400, 0, 0, false},    {0, 0, 400, false},
    };
    for (const auto& c : cases) {
        ColorMapper m(server.display());
        const int before = marked(m);
        XColor ask = rgb(static_cast<unsigned short>(0x8080 + c.dr), static_cast<unsigned short>(0x8080 + c.dg),
                         static_cast<unsigned short>(0x8080 + c.db));
        const unsigned long got = m.alloc_color(&ask);
        EXPECT_EQ(got == grey, c.shared) << c.dr << " " << c.dg << " " << c.db;
        EXPECT_EQ(marked(m), before + (c.shared ? 0 : 1)) << c.dr << " " << c.dg << " " << c.db;
    }
}

TEST_F(PseudoColorMapper, FullColormapAnswersTheNearestSharedColour) {
    share(0xffff, 0x0000, 0x0000);
    share(0x0000, 0x0000, 0xffff);
    share(0x3c3c, 0xe0e0, 0x7070);
    ColorMapper m(server.display());
    std::vector<XColor> shared = shared_now();
    std::vector<unsigned long> taken = fill_colormap(other);
    ASSERT_FALSE(taken.empty());
    const int before = marked(m);

    const XColor asks[] = {rgb(0xc000, 0x2000, 0x1000), rgb(0x1000, 0x3000, 0xa000), rgb(0x3000, 0xf000, 0x6000),
                           rgb(0x9999, 0x1111, 0xeeee), rgb(0xffff, 0xffff, 0x0101)};
    for (XColor ask : asks) {
        const unsigned long want = nearest(shared, ask);
        EXPECT_EQ(m.alloc_color(&ask), want) << std::hex << ask.red << " " << ask.green << " " << ask.blue;
    }
    EXPECT_EQ(marked(m), before);
}

TEST_F(PseudoColorMapper, TiesGoToTheLowerPixel) {
    unsigned long a = share(0x2020, 0x8080, 0xe0e0);
    unsigned long b = share(0x2020, 0x8080, 0xf0f0);
    ColorMapper m(server.display());
    std::vector<XColor> shared = shared_now();
    fill_colormap(other);
    XColor between = rgb(0x2020, 0x8080, 0xe8e8);  // equally far from a and b
    int ties = 0;
    unsigned long want = nearest(shared, between, &ties);
    ASSERT_EQ(ties, 2);
    EXPECT_EQ(want, a < b ? a : b);
    EXPECT_EQ(m.alloc_color(&between), want);
}

TEST_F(PseudoColorMapper, DestructionGivesTheCellsBack) {
    XColor c = rgb(0x3030, 0x6060, 0x9090);
    unsigned long cell;
    {
        ColorMapper m(server.display());
        cell = m.alloc_color(&c);
    }
    XSync(server.display(), False);
    // With the only reference gone the cell is free again: the other client
    // can take it as a writable cell.
    std::vector<unsigned long> taken = fill_colormap(other);
    EXPECT_TRUE(std::set<unsigned long>(taken.begin(), taken.end()).count(cell));
}

}  // namespace
