// What the window shows after a join, a zoom or a pan, each repainted only
// where something changed (and tiles built only once they come into view),
// and what an Expose then shows from the tiles the stack keeps, is exactly
// a full repaint of the same state with every tile built afresh; at depths
// 24 and 16 (tiles composited, the table kept) and 8 (clip masks). At 24
// and 16 the repaints under test also run with every tile painted on the
// client's canvas, against the full repaint's composite per tile.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "support/events.h"
#include "support/game_fixture.h"
#include "app/backdrop.h"
#include "app/tessel.h"
#include "objects/frames.h"
#include "stack/composite.h"
#include "stack/stack.h"

#include <X11/Xutil.h>
#include <X11/extensions/Xrender.h>

namespace {

using tessel_test::World;

// The window's pixels as the server holds them.
std::vector<unsigned long> window_pixels() {
    XSync(dpy, False);
    XImage* img = XGetImage(dpy, win, 0, 0, win_size_x, win_size_y, AllPlanes, ZPixmap);
    std::vector<unsigned long> px;
    if (!img) return px;
    px.reserve(static_cast<size_t>(win_size_x) * win_size_y);
    for (int y = 0; y < win_size_y; y++)
        for (int x = 0; x < win_size_x; x++) px.push_back(XGetPixel(img, x, y));
    XDestroyImage(img);
    return px;
}

// The depth, and whether repaints paint the tiles on the client's canvas.
using Way = std::tuple<int, bool>;

class RepaintTest : public ::testing::TestWithParam<Way> {
protected:
    RepaintTest() : world(std::get<0>(GetParam())) {}
    ~RepaintTest() override { DBObjectStack::canvas_from = kept_canvas_from; }

    void SetUp() override { Open(4, 30); }

    // The table of n x n tiles of the 240 x 240 picture, `gap` pixels apart,
    // scattered from the seed.
    // With `assembled`, every tile lies where it belongs instead.
    void Open(int n, int gap, unsigned int scatter_seed = 1, int picture = 240, bool assembled = false) {
        DBObjectStack::canvas_from = std::get<1>(GetParam()) ? 0 : SIZE_MAX;
        reset_settings();
        shadow_size = 2;
        if (assembled) {
            straight_setup = 0;
            shuffle = 0;
            side_lock = 0;
        }
        ASSERT_TRUE(world.Start(tessel_test::write_picture(tessel_test::quadrant_picture(picture, picture)), 0, 0))
            << world.server.error();
        stk->Append(new BackDrop);
        offx = gap;
        offy = gap;
        world.scatter_seed = scatter_seed;
        world.Build(n, n);
        XSelectInput(dpy, win, ExposureMask);
        XMapRaised(dpy, win);
        XEvent ev;
        XWindowEvent(dpy, win, ExposureMask, &ev);
        stk->ExposeRegion(0, 0, win_size_x, win_size_y);
    }

    // Every tile of the table unturned on its front, drawn so; each drop
    // then joins just the pair it names.
    void AllUprightFrontsJoiningPairs() {
        maxsnapretries = 0;
        for (int i = 0; i < p->Width() * p->Height(); i++) {
            Piece* t = p->Tile(i);
            if (t->page) t->FlipPage();
            t->Turn(0.0);
        }
        stk->ExposeRegion(0, 0, win_size_x, win_size_y);
    }

    // The tiles of an n x n table of the picture lying where they belong,
    // upright fronts, and two pairs joined: (0, 0) with (1, 0), and (0, 1)
    // with (0, 2). A drop joins the first neighbour that fits, corners
    // included: the pairs are chosen so that it is the one named.
    void OpenWithTwoPairsJoined(int n, int picture) {
        world.Stop();
        Open(n, 20, 1, picture, true);
        AllUprightFrontsJoiningPairs();
        ASSERT_EQ(p->CheckForJoin(p->Tile(1, 0), 0), 1);
        ASSERT_EQ(p->CheckForJoin(p->Tile(0, 2), 0), 1);
    }

    // kept at the bottom of the three, between above it, joining on top.
    static void StackBetween(Piece* kept, Piece* between, Piece* joining) {
        stk->Raise(kept);
        stk->Raise(between);
        stk->Raise(joining);
    }

    // The window shown once as it stands (a raise repaints nothing), then
    // `joining` dropped into `kept`, the group of the tile at (0, 2), with
    // whatever lies stacked between: the repaint shows what a full redraw
    // shows, before and after.
    void ExpectJoinUnderRepaintsLikeAFullRedraw(Piece* joining, Piece* kept, const char* what) {
        stk->ExposeRegion(0, 0, win_size_x, win_size_y);
        ExpectSameAsFullRepaint("before the join");
        ASSERT_EQ(p->CheckForJoin(joining, 0), 1);
        ASSERT_EQ(Holding(0, 2), kept);
        ExpectSameAsFullRepaint(what);
    }

    // Every tile rebuilt from its state, the whole window painted, compared
    // with what the window showed before.
    void ExpectSameAsFullRepaint(const char* what) {
        const std::vector<unsigned long> shown = window_pixels();
        // The window lost and exposed again, as the event loop shows it.
        XClearWindow(dpy, win);
        XEvent ev{};
        ev.xexpose.type = Expose;
        ev.xexpose.window = win;
        ev.xexpose.width = win_size_x;
        ev.xexpose.height = win_size_y;
        handle_event(&ev);
        const std::vector<unsigned long> exposed = window_pixels();
        for (int i = 0; i < p->Width() * p->Height(); i++)
            if (Piece* t = p->Tile(i)) t->DirectionChanged();
        // Without a grab: every member painted, none taken from a kept
        // table, each composited by the server.
        Object* grab = stk->sel;
        stk->sel = nullptr;
        const size_t canvas_from = DBObjectStack::canvas_from;
        DBObjectStack::canvas_from = SIZE_MAX;
        stk->ExposeRegion(0, 0, win_size_x, win_size_y);
        DBObjectStack::canvas_from = canvas_from;
        stk->sel = grab;
        const std::vector<unsigned long> full = window_pixels();
        ExpectSamePixels(shown, full, what);
        ExpectSamePixels(exposed, full, (std::string(what) + ", exposed").c_str());
    }

    static void ExpectSamePixels(const std::vector<unsigned long>& got, const std::vector<unsigned long>& full,
                                 const char* what) {
        ASSERT_EQ(got.size(), full.size()) << what;
        size_t differ = 0, first = 0;
        for (size_t i = 0; i < full.size(); i++)
            if (got[i] != full[i] && differ++ == 0) first = i;
        EXPECT_EQ(differ, 0u) << what << ": first at (" << first % win_size_x << ", " << first / win_size_x
                              << "), " << std::hex << got[first] << " for " << full[first] << std::dec;
    }

    // The group's relief, as it paints over a plain background, is its
    // mask grown by the shadow: the picture where the mask moved by s
    // pixels down and right is set, else black where it is set moved by
    // s + 1 to 2s, else white where moved by 0 to s - 1, else the
    // background. Worked out here from the mask and the table's picture.
    void ExpectReliefFromMask(Piece* g, const char* what) {
        int ix, iy, rx, ry;
        ASSERT_TRUE(g->GroupImageOrigin(&ix, &iy, &rx, &ry)) << what;
        int x1, y1, x2, y2;
        g->GetExtent(&x1, &y1, &x2, &y2);
        const int s = shadow_size, sw = x2 - x1, sh = y2 - y1, w = sw - 2 * s, h = sh - 2 * s;
        XImage* mask = XGetImage(dpy, g->GetBitmap(), rx, ry, w, h, 1, XYPixmap);
        // The whole picture: the mask's last column and row may lie one past it.
        Window root;
        int gx, gy;
        unsigned int pw, ph, border, pdepth;
        XGetGeometry(dpy, pm->GetPixmap(), &root, &gx, &gy, &pw, &ph, &border, &pdepth);
        XImage* picture = XGetImage(dpy, pm->GetPixmap(), 0, 0, pw, ph, AllPlanes, ZPixmap);
        ASSERT_TRUE(mask && picture) << what;
        const int depth = DefaultDepth(dpy, scr);
        const unsigned long background = 0x123456ul & ((1ul << depth) - 1);
        const Pixmap shown = XCreatePixmap(dpy, win, sw, sh, depth);
        XSetClipMask(dpy, gc, None);
        XSetForeground(dpy, gc, background);
        XFillRectangle(dpy, shown, gc, 0, 0, sw, sh);
        if (const Picture relief = g->GetComposite()) {
            const Picture onto = XRenderCreatePicture(dpy, shown, composite_formats()->screen, 0, nullptr);
            XRenderComposite(dpy, PictOpOver, relief, None, onto, rx, ry, 0, 0, 0, 0, sw, sh);
            XRenderFreePicture(dpy, onto);
        } else {
            XSetClipMask(dpy, gc, g->GetShadowMask());
            XSetClipOrigin(dpy, gc, -rx, -ry);
            XCopyArea(dpy, g->ShadowedPiece::GetPixmap(), shown, gc, rx, ry, sw, sh, 0, 0);
            XSetClipMask(dpy, gc, None);
        }
        XImage* got = XGetImage(dpy, shown, 0, 0, sw, sh, AllPlanes, ZPixmap);
        XFreePixmap(dpy, shown);
        ASSERT_NE(got, nullptr) << what;
        auto set = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h && XGetPixel(mask, x, y); };
        size_t differ = 0;
        for (int y = 0; y < sh; y++)
            for (int x = 0; x < sw; x++) {
                unsigned long want = background;
                for (int i = 0; i < s; i++)
                    if (set(x - i, y - i)) want = WhitePixel(dpy, scr);
                for (int i = s + 1; i <= 2 * s; i++)
                    if (set(x - i, y - i)) want = BlackPixel(dpy, scr);
                if (set(x - s, y - s)) {
                    const int px = ix + x - s, py = iy + y - s;
                    ASSERT_TRUE(px >= 0 && py >= 0 && px < int(pw) && py < int(ph)) << what << ": mask beyond the picture";
                    want = XGetPixel(picture, px, py);
                }
                if (XGetPixel(got, x, y) != want && differ++ == 0)
                    ADD_FAILURE() << what << ": relief pixel " << x << "," << y << " is " << std::hex
                                  << XGetPixel(got, x, y) << " for " << want;
            }
        EXPECT_EQ(differ, 0u) << what;
        XDestroyImage(got);
        XDestroyImage(picture);
        XDestroyImage(mask);
    }

    // Puts `moved` where it fits `fixed` (same page and direction), as a
    // player would drop it, and lets the puzzle join it. A turn-over shows
    // at once, as the game's does.
    void DropNextTo(Piece* moved, Piece* fixed) {
        if (moved->page != fixed->page) {
            moved->StoreExtent();
            moved->FlipPage();
            moved->UpdateExtent();
        }
        const Vec2 pos = fixed->winpos + RotatedFrame::Place(moved->center - fixed->center,
                                                             fixed->page, fixed->windir);
        moved->MoveTurn(pos, fixed->windir);
        ASSERT_EQ(p->CheckForJoin(moved, 0), 1);
    }

    // The tile on the table that holds grid tile (x, y): itself or the
    // group it was joined into.
    static Piece* Holding(int x, int y) {
        const int t = y * p->Width() + x;
        for (int i = 0; i < p->Width() * p->Height(); i++)
            for (int m : p->Members(i))
                if (m == t) return p->Tile(i);
        return nullptr;
    }

    World world;
    const size_t kept_canvas_from = DBObjectStack::canvas_from;
};

TEST_P(RepaintTest, JoinsRepaintLikeAFullRedraw) {
    // A row joined tile by tile, then the tile below its middle: the group
    // grows along an edge and round a corner.
    DropNextTo(p->Tile(1, 1), p->Tile(0, 1));
    ExpectSameAsFullRepaint("two tiles");
    DropNextTo(p->Tile(2, 1), p->Tile(0, 1));
    DropNextTo(p->Tile(1, 2), p->Tile(0, 1));
    ExpectSameAsFullRepaint("four tiles");
}

TEST_P(RepaintTest, UprightJoinsDrawOnlyWhatTheyAddLikeAFullRedraw) {
    // Unturned front tiles: a group keeps its images and draws each tile it
    // absorbs into them, growing them to the right, down, left and up; a
    // ring closes round a hole that a last tile fills; a group dropped onto
    // a single tile is drawn afresh in the single tile's place. Over several
    // scatters: in some a drop lands next to a loose tile as well and joins
    // twice, the second join snapping the first one's group over to a
    // bigger group, which takes its images in at their new place (23, 27);
    // in some a tile planned to be dropped is already joined (21).
    for (unsigned int seed : {1u, 21u, 23u, 27u}) {
        SCOPED_TRACE("scatter seed " + std::to_string(seed));
        if (seed != 1) {
            world.Stop();
            Open(4, 30, seed);
        }
        for (int i = 0; i < 16; i++) {
            Piece* t = p->Tile(i);
            if (t->page) t->FlipPage();
            t->Turn(0.0);
        }
        stk->ExposeRegion(0, 0, win_size_x, win_size_y);  // the turn-overs repainted nothing
        const struct {
            int mx, my, fx, fy;
        } drops[] = {{1, 0, 0, 0}, {2, 0, 0, 0}, {2, 1, 0, 0}, {2, 2, 0, 0}, {1, 2, 0, 0}, {0, 2, 0, 0},
                     {0, 1, 0, 0}, {1, 1, 0, 0}, {2, 3, 3, 3}, {3, 2, 3, 3}, {3, 1, 3, 3}};
        for (const auto& d : drops) {
            Piece* fixed = Holding(d.fx, d.fy);
            Piece* moved = Holding(d.mx, d.my);
            ASSERT_NE(fixed, nullptr);
            ASSERT_NE(moved, nullptr);
            if (fixed == moved) continue;  // joined on the way by an earlier drop
            DropNextTo(moved, fixed);
            ExpectSameAsFullRepaint("upright join");
        }
        // The group of the lower right corner dropped onto the tile left of
        // it: that tile's place is kept.
        ASSERT_NE(Holding(3, 3), Holding(1, 3));
        DropNextTo(Holding(3, 3), Holding(1, 3));
        ExpectSameAsFullRepaint("group dropped onto a tile");
    }
}

TEST_P(RepaintTest, GroupsJoinedToGroupsRepaintLikeAFullRedraw) {
    // Unturned front groups joined to groups: a bigger one dropped onto a
    // smaller one (which takes its images over and the smaller one's in),
    // a smaller one dropped onto a bigger one, and one that closes a ring
    // round a hole and meets the group along two stretches.
    AllUprightFrontsJoiningPairs();
    DropNextTo(p->Tile(1, 0), p->Tile(0, 0));
    DropNextTo(p->Tile(1, 1), p->Tile(0, 1));
    DropNextTo(p->Tile(1, 2), p->Tile(0, 1));
    ASSERT_EQ(p->Tile(0, 1)->join_count, 3);
    DropNextTo(p->Tile(0, 1), p->Tile(0, 0));
    ASSERT_EQ(p->Tile(0, 0)->join_count, 5);
    ExpectSameAsFullRepaint("a bigger group onto a smaller one");
    DropNextTo(p->Tile(2, 0), p->Tile(3, 0));
    DropNextTo(p->Tile(3, 0), p->Tile(0, 0));
    ASSERT_EQ(p->Tile(0, 0)->join_count, 7);
    ExpectSameAsFullRepaint("a smaller group onto a bigger one");
    DropNextTo(p->Tile(2, 2), p->Tile(3, 2));
    DropNextTo(p->Tile(3, 1), p->Tile(3, 2));
    DropNextTo(p->Tile(3, 2), p->Tile(0, 0));
    ASSERT_EQ(p->Tile(0, 0)->join_count, 10);
    ExpectSameAsFullRepaint("a group closing a ring");
}

TEST_P(RepaintTest, GroupsGrowingIntoRoomAndKeptImagesShowTheirRelief) {
    // Groups of a large picture grow: a join that reaches beyond a group's
    // images makes them anew with room to spare, and the images of a group
    // that is absorbed are kept for the next group that grows (filled
    // with that group's pixels, which must not show). Each group's relief
    // is what its mask makes, and the window a full redraw.
    world.Stop();
    Open(4, 20, 1, 600);
    AllUprightFrontsJoiningPairs();
    const struct {
        int mx, my, fx, fy;
    } rows[] = {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {1, 1, 0, 1}, {2, 1, 0, 1}, {3, 1, 0, 1}};
    for (const auto& d : rows) DropNextTo(Holding(d.mx, d.my), Holding(d.fx, d.fy));
    ExpectReliefFromMask(Holding(0, 0), "first row");
    ExpectReliefFromMask(Holding(0, 1), "second row");
    DropNextTo(Holding(0, 1), Holding(0, 0));  // the second row's images go
    ExpectSameAsFullRepaint("two rows");
    const struct {
        int mx, my, fx, fy;
    } more[] = {{1, 3, 0, 3}, {2, 3, 0, 3}, {3, 3, 0, 3}, {0, 2, 0, 3}, {3, 2, 0, 3}};
    for (const auto& d : more) {
        DropNextTo(Holding(d.mx, d.my), Holding(d.fx, d.fy));
        ExpectReliefFromMask(Holding(0, 3), "bottom row growing");
        ExpectSameAsFullRepaint("bottom row growing");
    }
    DropNextTo(Holding(0, 3), Holding(0, 0));
    ExpectReliefFromMask(Holding(0, 0), "both groups");
    ExpectSameAsFullRepaint("both groups");
}

TEST_P(RepaintTest, GroupJoinedUnderALargeGroupBetweenRepaintsLikeAFullRedraw) {
    // The tiles lie where they belong. A group joins one below it in the
    // stacking order, a large group stacked between them lying over it:
    // where the large group's relief meets the joining group's, the
    // joining group's part now shows under it.
    ASSERT_NO_FATAL_FAILURE(OpenWithTwoPairsJoined(4, 600));
    p->Tile(3, 2)->Move(Vec2(win_size_x - 300, win_size_y - 300));
    DropNextTo(p->Tile(3, 3), p->Tile(3, 2));
    Piece* kept = Holding(0, 0);
    Piece* joining = Holding(0, 1);
    Piece* between = Holding(3, 2);
    ASSERT_TRUE(kept != joining && kept->join_count == 2 && joining->join_count == 2 && between->join_count == 2);
    StackBetween(kept, between, joining);
    between->Move(joining->winpos + Vec2(60, 45));
    ExpectJoinUnderRepaintsLikeAFullRedraw(joining, kept, "joined under a large group");
}

TEST_P(RepaintTest, GroupJoinedUnderATileBetweenRepaintsLikeAFullRedraw) {
    // The same with a loose tile stacked between, small enough to be
    // repainted by its box, lying over the joining group's edge.
    ASSERT_NO_FATAL_FAILURE(OpenWithTwoPairsJoined(8, 400));
    Piece* kept = Holding(0, 0);
    Piece* joining = Holding(0, 1);
    Piece* between = p->Tile(5, 5);
    ASSERT_TRUE(kept != joining && kept->join_count == 2 && joining->join_count == 2 && between->join_count == 1);
    StackBetween(kept, between, joining);
    between->MoveTurn(joining->winpos + Vec2(25, 10), 30.0);
    int x1, y1, x2, y2;
    between->GetExtent(&x1, &y1, &x2, &y2);
    ASSERT_LT((x2 - x1) * (y2 - y1), 96 * 96);
    ExpectJoinUnderRepaintsLikeAFullRedraw(joining, kept, "joined under a tile");
}

TEST_P(RepaintTest, CombsOfThousandsOfPointsJoinedRepaintLikeAFullRedraw) {
    // Two interlocking combs of 12-pixel tiles, each with a boundary of many
    // thousand points. Their join toggles the boundaries on a thread of
    // its own while the join is drawn: the window then shows what a full
    // redraw from the joined outline shows.
    world.Stop();
    const int n = 40;
    Open(n, 10, 1, 480, true);
    AllUprightFrontsJoiningPairs();
    auto in_teeth = [](int x, int y) { return x == n - 1 || (x > 0 && y % 4 == 2); };
    // The teeth lie aside while each comb is joined, so that no tile fits
    // one of the other comb.
    const Vec2 aside(0, 500);
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++)
            if (in_teeth(x, y)) p->Tile(x, y)->Move(p->Tile(x, y)->winpos + aside);
    for (bool joined = true; joined;) {
        joined = false;
        for (int i = 0; i < n * n; i++)
            if (Piece* t = p->Tile(i)) joined |= p->CheckForJoin(t, 0) == 1;
    }
    Piece* comb = Holding(0, 0);
    Piece* teeth = Holding(n - 1, 0);
    ASSERT_EQ(comb->join_count + teeth->join_count, n * n);
    teeth->Move(teeth->winpos - aside);
    stk->ExposeRegion(0, 0, win_size_x, win_size_y);
    ASSERT_EQ(p->CheckForJoin(teeth, 0), 1);
    // At depth 8 a joined group is drawn afresh from its outline, which
    // waits for the toggle.
    if (std::get<0>(GetParam()) != 8) {
        EXPECT_TRUE(BackgroundToggleRunning()) << "the join waited for its toggle";
    }
    ASSERT_EQ(Holding(n - 1, 0), comb);
    ExpectSameAsFullRepaint("the combs joined");
}

TEST_P(RepaintTest, GroupTakenOverUnderATileBetweenRepaintsLikeAFullRedraw) {
    // A group above a single tile, a loose tile stacked between them lying
    // over the group: the single tile absorbs the group, takes its images,
    // and the group's part goes down to the single tile's level, under the
    // loose tile.
    AllUprightFrontsJoiningPairs();
    DropNextTo(p->Tile(1, 0), p->Tile(0, 0));
    DropNextTo(p->Tile(0, 1), p->Tile(0, 0));
    Piece* group = p->Tile(0, 0);
    Piece* single = p->Tile(2, 0);
    Piece* over = p->Tile(3, 3);
    ASSERT_EQ(group->join_count, 3);
    over->MoveTurn(group->winpos + Vec2(-10, 5), 30.0);
    stk->Raise(over);
    stk->Raise(group);
    single->Move(group->winpos + RotatedFrame::Place(single->center - group->center, 0, 0.0));
    stk->ExposeRegion(0, 0, win_size_x, win_size_y);  // a raise repaints nothing
    ExpectSameAsFullRepaint("before the join");
    ASSERT_EQ(p->CheckForJoin(group, 0), 1);
    ASSERT_EQ(p->Tile(2, 0), single);
    ExpectSameAsFullRepaint("group taken over under a tile");
}

TEST_P(RepaintTest, ZoomsAndPansRepaintLikeAFullRedraw) {
    // Zoom as the keys do, about the window's middle, repaint; then pan so
    // that tiles outside the zoomed view come in.
    const struct {
        int chg, pan_x, pan_y;
    } steps[] = {{4, 0, 0}, {0, 300, 200}, {-8, 0, 0}, {6, -500, -100}};
    for (const auto& s : steps) {
        if (s.chg) stk->ZoomView(win_size_x / 2, win_size_y / 2, s.chg);
        if (s.pan_x || s.pan_y) stk->PanView(s.pan_x, s.pan_y);
        stk->ExposeRegion(0, 0, win_size_x, win_size_y);
        ExpectSameAsFullRepaint(s.chg ? "zoom" : "pan");
    }
    // A tile that lay outside the view when it zoomed is still where it
    // belongs when it is dragged into view.
    stk->ZoomView(win_size_x / 2, win_size_y / 2, 10);
    Piece* far = nullptr;
    for (int i = 0; i < 16 && !far; i++) {
        int x1, y1, x2, y2;
        p->Tile(i)->GetExtent(&x1, &y1, &x2, &y2);
        if (x2 < 0 || y2 < 0 || x1 > win_size_x || y1 > win_size_y) far = p->Tile(i);
    }
    stk->ExposeRegion(0, 0, win_size_x, win_size_y);
    ASSERT_NE(far, nullptr);
    far->Move(Vec2(win_size_x / 2, win_size_y / 2));
    ExpectSameAsFullRepaint("tile moved into view");
}

TEST_P(RepaintTest, DraggedGroupRepaintsLikeAFullRedraw) {
    // A group large in the window is dragged over the other tiles: every
    // frame paints the table kept without it and the group on top; what
    // the window shows is a full redraw, during the drag and after the drop.
    for (int i = 0; i < 16; i++) {
        Piece* t = p->Tile(i);
        if (t->page) t->FlipPage();
        t->Turn(0.0);
    }
    DropNextTo(p->Tile(1, 0), p->Tile(0, 0));
    DropNextTo(p->Tile(0, 1), p->Tile(0, 0));
    DropNextTo(p->Tile(1, 1), p->Tile(0, 0));
    stk->ZoomView(win_size_x / 2, win_size_y / 2, 40);
    stk->ExposeRegion(0, 0, win_size_x, win_size_y);
    Piece* g = p->Tile(0, 0);
    g->Move(Vec2(win_size_x / 3, win_size_y / 3));
    int x1, y1, x2, y2;
    g->GetExtent(&x1, &y1, &x2, &y2);
    ASSERT_GE(double(x2 - x1) * (y2 - y1) * 16, double(win_size_x) * win_size_y);
    ASSERT_TRUE(x1 >= 0 && y1 >= 0 && x2 + 148 <= win_size_x && y2 + 92 <= win_size_y);
    const int px = static_cast<int>(g->winpos.X()), py = static_cast<int>(g->winpos.Y());
    XButtonEvent press = tessel_test::button_event(ButtonPress, 2, px, py, 0, 1000);
    stk->DispatchPress(&press);
    ASSERT_EQ(stk->sel, static_cast<Object*>(g));
    for (int k = 1; k <= 4; k++) {
        XMotionEvent m = tessel_test::motion_event(px + 37 * k, py + 23 * k, Button2Mask, 1000 + 10 * k);
        stk->DispatchMotion(&m);
        ExpectSameAsFullRepaint("drag frame");
    }
    XButtonEvent release = tessel_test::button_event(ButtonRelease, 2, px + 148, py + 92, Button2Mask, 1100);
    stk->DispatchRelease(&release);
    ExpectSameAsFullRepaint("after the drop");
}

TEST_P(RepaintTest, KeptTableFollowsPansRaisesAndTheWindowEdge) {
    // Pans of every size the keys and the table drag make, some of them
    // moving tiles across the window's left and top edges (where a window
    // position is truncated the other way), each shown as the keys show
    // it: the kept tiles scroll and only what the pan brings in is painted.
    stk->ZoomView(win_size_x / 2, win_size_y / 2, 17);
    // Two tiles on top whose centres the first pans take across x = 0 and
    // y = 0.
    stk->Raise(p->Tile(0));
    stk->Raise(p->Tile(1));
    p->Tile(0)->Move(Vec2(4.5, 300.5));
    p->Tile(1)->Move(Vec2(300.5, 4.5));
    stk->Redraw();
    const struct {
        int x, y;
    } pans[] = {{10, 10}, {-10, -10}, {10, 0}, {-10, 0}, {0, 10}, {0, -10}, {20, 0}, {37, -23}, {-3, 7}, {160, 140}, {-5, -5},
                {-400, -300}, {5000, 0}, {-5000, 0}};
    for (const auto& d : pans) {
        stk->PanView(d.x, d.y);
        stk->Redraw();
        ExpectSameAsFullRepaint("pan");
    }
    // A tile raised by a press that moves nothing is on top at the next
    // Expose, as a full repaint draws it.
    Piece* below = nullptr;
    Piece* above = nullptr;
    for (int i = 0; i < 16 && !above; i++) {
        Piece* t = p->Tile(i);
        int x1, y1, x2, y2;
        t->GetExtent(&x1, &y1, &x2, &y2);
        if (x1 >= 0 && y1 >= 0 && x2 < win_size_x && y2 < win_size_y) {
            if (!below) below = t;
            else above = t;
        }
    }
    ASSERT_NE(above, nullptr);
    stk->Raise(above);
    above->Move(below->winpos + Vec2(9, 7));
    stk->Raise(below);
    stk->ShowRegion(0, 0, win_size_x, win_size_y);
    ExpectSameAsFullRepaint("raised");
    // A tile dragged partly out of the window and back: the part outside
    // repaints without the kept tiles, which catch up at the next Expose.
    above->Move(Vec2(-5, win_size_y / 2));
    ExpectSameAsFullRepaint("over the left edge");
    above->Move(Vec2(win_size_x / 2, win_size_y + 3));
    stk->Raise(above);
    above->Move(Vec2(win_size_x / 3, win_size_y / 3));
    ExpectSameAsFullRepaint("back inside");
    // A part of the window exposed alone.
    XClearArea(dpy, win, 100, 80, 300, 200, False);
    stk->ShowRegion(100, 80, 300, 200);
    ExpectSameAsFullRepaint("part exposed");
    // A tile taken off the table leaves the kept tiles at once, and one put
    // back is on top.
    stk->Remove(above);
    stk->ShowRegion(0, 0, win_size_x, win_size_y);
    ExpectSameAsFullRepaint("removed");
    stk->Append(above);
    stk->ShowRegion(0, 0, win_size_x, win_size_y);
    ExpectSameAsFullRepaint("put back");
}

TEST_P(RepaintTest, TilesLeftForLaterPaintLikeBuiltOnes) {
    // As the game starts: every tile placed, turned or turned over, none
    // built. The first paint of these few tiles, with the game's own rule
    // for the canvas, is a full redraw of built ones; where the client
    // paints them (depths 24 and 16) it builds none, and a press builds the
    // tile pressed.
    DBObjectStack::canvas_from = kept_canvas_from;
    BitmapPiece::defer_images = 1;  // placed only, as the start-up places them
    for (int i = 0; i < 16; i++) {
        Piece* t = p->Tile(i);
        if (i % 4 == 1) t->FlipPage();
        if (i % 3 == 0) t->Turn(t->windir + 0.5);
        t->DirectionChanged();
    }
    BitmapPiece::defer_images = 0;
    for (int i = 0; i < 16; i++) {
        p->Tile(i)->BuildLater();
        ASSERT_TRUE(p->Tile(i)->Unbuilt());
    }
    stk->ExposeRegion(0, 0, win_size_x, win_size_y);
    const bool client_paints = std::get<0>(GetParam()) != 8;
    for (int i = 0; i < 16; i++) EXPECT_EQ(p->Tile(i)->Unbuilt(), client_paints) << i;
    Piece* t = p->Tile(5);
    int x1, y1, x2, y2;
    t->GetExtent(&x1, &y1, &x2, &y2);
    t->IsInside((x1 + x2) / 2, (y1 + y2) / 2);
    EXPECT_FALSE(t->Unbuilt());
    ExpectSameAsFullRepaint("first paint");
}

TEST_P(RepaintTest, ManyTilesRepaintLikeAFullRedraw) {
    // Enough tiles that the canvas is painted in bands on several threads,
    // tiles reaching across the bands and over each other.
    world.Stop();
    Open(14, 6);
    ExpectSameAsFullRepaint("start");
    const struct {
        int chg, pan_x, pan_y;
    } steps[] = {{6, 0, 0}, {0, 170, 90}, {-10, 0, 0}, {14, -300, -200}};
    for (const auto& s : steps) {
        if (s.chg) stk->ZoomView(win_size_x / 2, win_size_y / 2, s.chg);
        if (s.pan_x || s.pan_y) stk->PanView(s.pan_x, s.pan_y);
        stk->Redraw();
        ExpectSameAsFullRepaint(s.chg ? "zoom" : "pan");
    }
    // Tiles piled on one another: those below show only where those above
    // leave them room.
    for (int i = 0; i < 40; i++) p->Tile(i)->Move(Vec2(win_size_x / 2 + 3 * (i % 7), win_size_y / 2 + 5 * (i % 5)));
    ExpectSameAsFullRepaint("pile");
}

INSTANTIATE_TEST_SUITE_P(Depths, RepaintTest,
                         ::testing::Values(Way{24, false}, Way{24, true}, Way{16, false}, Way{16, true},
                                           Way{8, false}),
                         [](const ::testing::TestParamInfo<Way>& way) {
                             return "depth" + std::to_string(std::get<0>(way.param)) +
                                    (std::get<1>(way.param) ? "_canvas" : "");
                         });

}  // namespace
