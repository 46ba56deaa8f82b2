// The object stack with small test objects: hit order, near hits, the
// repeated-press rule, the grab, list order, extent, pan and zoom, and the
// double-buffered exposure, on a real X server.
#include <gtest/gtest.h>

#include <X11/Xutil.h>

#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "base/handles.h"
#include "base/settings.h"
#include "image/color_mapper.h"
#include "image/gifx_image.h"
#include "stack/stack.h"
#include "support/pictures.h"
#include "support/xserver.h"

namespace {

// Records what reaches it; answers IsInside and the extent as told.
struct Probe : Object {
    int id;
    // What IsInside answers: 0 for a miss, 1 for a near hit, 2 for a direct hit.
    int inside = 0;
    // Shared by the probes of a test and not owned; it has to outlive them, since note() writes to
    // it unchecked.
    std::vector<std::string>* log;
    bool has_box = false;
    int bx1 = 0, by1 = 0, bx2 = 0, by2 = 0;
    // The global zoom_factor at the moment ZoomView reached this probe, or -1 if it never did.
    int seen_zoom = -1;
    // Optional counter raised by the destructor; it must still exist when the probe dies.
    int* destroyed = nullptr;

    Probe(int id_in, std::vector<std::string>* log_in) : id(id_in), log(log_in) {}
    ~Probe() override {
        if (destroyed) ++*destroyed;
    }
    // An entry is the id followed by a tag: "1?" means probe 1 was asked for a hit, "0P3" that
    // probe 0 got a press of button 3.
    void note(const std::string& what) { log->push_back(std::to_string(id) + what); }

    void ExposeRegion(int, int, int, int) override { note("E"); }
    int IsInside(int, int) override {
        note("?");
        return inside;
    }
    void DispatchPress(XButtonEvent* e) override {
        note("P" + std::to_string(e->button));
        // The base class raises the object in its stack, which the tests of the order after a
        // press depend on.
        Object::DispatchPress(e);
    }
    void DispatchRelease(XButtonEvent* e) override { note("R" + std::to_string(e->button)); }
    void DispatchMotion(XMotionEvent* e) override { note("M" + std::to_string(e->x)); }
    void PanView(int x, int y) override { note("pan" + std::to_string(x) + "," + std::to_string(y)); }
    void ZoomView(int, int, int) override { seen_zoom = zoom_factor; }
    int GetExtent(int* x1, int* y1, int* x2, int* y2) override {
        // Without a box the outputs stay unwritten, so the caller's values survive.
        if (!has_box) return 0;
        *x1 = bx1, *y1 = by1, *x2 = bx2, *y2 = by2;
        return 1;
    }
    // Widens the box passed in, where GetExtent overwrites it. The four values must therefore hold
    // a valid box before the call.
    int JoinExtent(int* x1, int* y1, int* x2, int* y2) override {
        if (!has_box) return 0;
        if (bx1 < *x1) *x1 = bx1;
        if (by1 < *y1) *y1 = by1;
        if (bx2 > *x2) *x2 = bx2;
        if (by2 > *y2) *y2 = by2;
        return 1;
    }
};

// Each test runs on an X server of its own, whose display, screen and a plain window are published
// in the globals dpy, scr and win. Stacks are locals of the test body, so their members are
// destroyed before TearDown clears dpy; destructors that free X resources rely on that order.
class StackTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Settings are globals, and the zoom tests change width, height and zoom_factor; resetting
        // them keeps the tests independent of their order.
        reset_settings();
        ASSERT_TRUE(server.ok()) << server.error();
        dpy = server.display();
        ASSERT_NE(dpy, nullptr);
        scr = DefaultScreen(dpy);
        win = XCreateSimpleWindow(dpy, RootWindow(dpy, scr), 0, 0, 200, 150, 0, 0, BlackPixel(dpy, scr));
        normal_cursor = None;
    }
    void TearDown() override {
        reset_settings();
        // Only the pointer is cleared. The connection belongs to the server member, which is
        // destroyed after TearDown.
        dpy = nullptr;
        win = 0;
    }

    // Adds probes bottom to top with the given IsInside answers.
    std::vector<Probe*> fill(ObjectStack& s, const std::vector<int>& answers) {
        // Ids equal the positions in answers, so an id from order() can be compared directly with
        // an index into the returned vector. The pointers stay valid only while the stack lives,
        // because it destroys its members.
        std::vector<Probe*> v;
        for (size_t i = 0; i < answers.size(); i++) {
            auto* o = new Probe(static_cast<int>(i), &log);
            o->inside = answers[i];
            s.Append(o);
            v.push_back(o);
        }
        return v;
    }

    // Walks from bottom to top, so back() is the topmost id. The cast requires that every member
    // is a Probe.
    static std::vector<int> order(const ObjectStack& s) {
        std::vector<int> ids;
        for (Object* o = s.first; o; o = o->next) ids.push_back(static_cast<Probe*>(o)->id);
        return ids;
    }

    // Root coordinates lie 1000 and 2000 away from the window ones, so a test can see which pair
    // the stack used. As X defines it, state holds the buttons and modifiers as they were just
    // before the event: a first press has no button mask, and a release still includes its own
    // button.
    static XButtonEvent button(int b, int x, int y, unsigned state) {
        XButtonEvent e{};
        e.type = ButtonPress;
        e.button = static_cast<unsigned>(b);
        e.x = x, e.y = y, e.x_root = x + 1000, e.y_root = y + 2000;
        e.state = state;
        return e;
    }
    static XMotionEvent motion(int x, unsigned state) {
        XMotionEvent e{};
        e.type = MotionNotify;
        e.x = x, e.y = 0, e.x_root = x + 1000, e.y_root = 2000;
        e.state = state;
        return e;
    }

    tessel_test::XServer server{24, 320, 240};
    std::vector<std::string> log;
};

TEST_F(StackTest, PressPicksTheTopmostHitThenTheTopmostNearHit) {
    struct Case {
        std::vector<int> answers;  // bottom to top
        int chosen;                // -1: nothing
    };
    const Case cases[] = {
        {{2, 2}, 1},        // the upper of two direct hits
        {{2, 1}, 0},        // a direct hit below beats a near hit above
        {{1, 1}, 1},        // with only near hits the topmost wins
        {{1, 0, 1, 0}, 2},  // topmost near hit among misses
        {{0, 2, 1}, 1},
        {{1, 2, 0}, 1},
        {{0, 0}, -1},       // the empty table
        {{}, -1},           // an empty stack
    };
    for (const auto& c : cases) {
        // A new stack for each case, since every press lands on the same pixel and a remembered
        // choice from the case before would be taken again without a hit test.
        ObjectStack s;
        auto probes = fill(s, c.answers);
        // With answers {2, 1} the upper probe is asked first and is only a near hit, so the search
        // goes on; the lower one reports a direct hit and wins. Had it missed, the near hit would
        // have been taken.
        auto e = button(1, 50, 60, 0);
        s.DispatchPress(&e);
        if (c.chosen < 0) {
            EXPECT_EQ(s.sel, nullptr);
            EXPECT_EQ(s.last_sel, nullptr);
        } else {
            ASSERT_EQ(s.sel, probes[c.chosen]) << "answers of " << c.answers.size();
            EXPECT_EQ(s.last_sel, probes[c.chosen]);
            EXPECT_EQ(s.last_x, 50);
            EXPECT_EQ(s.last_y, 60);
            // Raised on press by the base object.
            EXPECT_EQ(order(s).back(), c.chosen);
        }
    }
}

TEST_F(StackTest, HitTestAsksFromTheTopDownAndStopsAtTheFirstHit) {
    ObjectStack s;
    fill(s, {2, 0, 2, 1});
    auto e = button(1, 5, 5, 0);
    s.DispatchPress(&e);
    // Probe 3 is only near, so 2 is asked as well; its direct hit ends the search, and neither 1
    // nor 0 is consulted.
    EXPECT_EQ(log, (std::vector<std::string>{"3?", "2?", "2P1"}));
}

TEST_F(StackTest, PressWithoutAHitReachesNobodyAfterwards) {
    ObjectStack s;
    fill(s, {0, 0});
    auto p = button(1, 5, 5, 0);
    s.DispatchPress(&p);
    auto m = motion(9, Button1Mask);
    s.DispatchMotion(&m);
    auto r = button(1, 9, 5, Button1Mask);
    s.DispatchRelease(&r);
    // Both probes were asked once, for the press. Since nothing was selected, the motion and the
    // release leave no entry.
    EXPECT_EQ(log, (std::vector<std::string>{"1?", "0?"}));
}

TEST_F(StackTest, RepeatedPressWithinOnePixelGoesToThePreviousChoice) {
    struct Case {
        int dx, dy;
        bool again;  // chosen again without asking anyone
    };
    // The distance is measured on each axis by itself: (1, 1) still counts as the same place,
    // while (-2, 1) does not, because one axis beyond a pixel is enough.
    const Case cases[] = {{0, 0, true},  {1, 1, true},   {-1, 1, true},  {1, -1, true}, {-1, -1, true},
                          {2, 0, false}, {0, -2, false}, {2, 2, false},  {-2, 1, false}};
    for (const auto& c : cases) {
        ObjectStack s;
        auto probes = fill(s, {2, 0});
        auto first_press = button(1, 40, 40, 0);
        s.DispatchPress(&first_press);
        auto rel = button(1, 40, 40, Button1Mask);
        s.DispatchRelease(&rel);
        ASSERT_EQ(s.sel, nullptr);
        // The chosen tile has moved away from the pointer, and another one
        // now lies there.
        probes[0]->inside = 0;
        // From here a hit test would find probe 1, so only the remembered choice can lead to probe
        // 0.
        probes[1]->inside = 2;
        log.clear();
        // A different button from the first press: the rule looks at the place, not at the button.
        auto again = button(3, 40 + c.dx, 40 + c.dy, 0);
        s.DispatchPress(&again);
        std::string what = std::to_string(c.dx) + "," + std::to_string(c.dy);
        if (c.again) {
            EXPECT_EQ(s.sel, probes[0]) << what;
            // No "?" entry: the previous choice is taken without asking any member.
            EXPECT_EQ(log, (std::vector<std::string>{"0P3"})) << what;
        } else {
            EXPECT_EQ(s.sel, probes[1]) << what;
        }
        // The remembered place moves with each press, whichever way the object was chosen, so the
        // next press is compared with this one and not with the first.
        EXPECT_EQ(s.last_x, 40 + c.dx);
    }
}

TEST_F(StackTest, GrabIsKeptWhileAnotherButtonIsHeld) {
    ObjectStack s;
    auto probes = fill(s, {2, 0});
    auto p1 = button(1, 10, 10, 0);
    s.DispatchPress(&p1);
    ASSERT_EQ(s.sel, probes[0]);
    // Another object now answers a hit, but the second press goes to the
    // grabbing object without a hit test.
    probes[1]->inside = 2;
    // Button1Mask in the state says that a button was already down, which makes this press part of
    // the running grab.
    auto p2 = button(2, 90, 90, Button1Mask);
    s.DispatchPress(&p2);
    EXPECT_EQ(s.last_x, 90);
    // Button 2 remains in the state once button 1 is taken out, so the grab goes on.
    auto r1 = button(1, 90, 90, Button1Mask | Button2Mask);
    s.DispatchRelease(&r1);
    EXPECT_EQ(s.sel, probes[0]);
    auto m = motion(95, Button2Mask);
    s.DispatchMotion(&m);
    // A modifier is not a button: releasing the last button ends the grab.
    auto r2 = button(2, 95, 90, Button2Mask | ShiftMask | ControlMask);
    s.DispatchRelease(&r2);
    EXPECT_EQ(s.sel, nullptr);
    auto m2 = motion(99, 0);
    s.DispatchMotion(&m2);
    // The only "?" entries belong to the first press, and the motion to 99 is absent because the
    // grab had ended by then.
    EXPECT_EQ(log, (std::vector<std::string>{"1?", "0?", "0P1", "0P2", "0R1", "0M95", "0R2"}));
}

TEST_F(StackTest, ReleaseOfEachButtonLeavesOnlyTheOthers) {
    // Releasing button b with only b's own mask in the state ends the grab;
    // with any other button's mask it does not.
    for (int b = 1; b <= 5; b++) {
        for (int other = 1; other <= 5; other++) {
            ObjectStack s;
            fill(s, {2});
            auto p = button(b, 1, 1, 0);
            s.DispatchPress(&p);
            // The five button masks are consecutive bits in X, so shifting by b - 1 gives the mask
            // of button b: for button 3, Button1Mask << 2 is Button3Mask.
            unsigned own = Button1Mask << (b - 1);
            unsigned state = own | (other == b ? 0u : Button1Mask << (other - 1));
            auto r = button(b, 1, 1, state);
            s.DispatchRelease(&r);
            EXPECT_EQ(s.sel == nullptr, other == b) << "button " << b << " with " << other;
        }
    }
}

// Raising moves one member to the end and leaves the others in their order: raising 1 in 0, 1, 2,
// 3 gives 0, 2, 3, 1. Raising or removing an object that is not a member must change nothing.
TEST_F(StackTest, RaiseAndRemoveKeepTheListInOrder) {
    struct Case {
        int raised;  // index; -1: an object of no stack
        std::vector<int> after;
    };
    const Case cases[] = {
        {0, {1, 2, 3, 0}}, {1, {0, 2, 3, 1}}, {3, {0, 1, 2, 3}}, {-1, {0, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        ObjectStack s;
        auto probes = fill(s, {0, 0, 0, 0});
        Probe stranger(9, &log);
        s.Raise(c.raised < 0 ? &stranger : probes[c.raised]);
        EXPECT_EQ(order(s), c.after) << c.raised;
        s.Remove(&stranger);
        EXPECT_EQ(order(s), c.after);
    }
    ObjectStack s;
    auto probes = fill(s, {0, 0, 0});
    // The destructor unlinks the object, so the stack neither walks over it nor destroys it a
    // second time.
    delete probes[1];  // a member leaves its stack when destroyed
    EXPECT_EQ(order(s), (std::vector<int>{0, 2}));
    // This one is the head of the list, so s.first has to move on to probe 2.
    delete probes[0];
    EXPECT_EQ(order(s), (std::vector<int>{2}));
    s.Raise(probes[2]);
    EXPECT_EQ(order(s), (std::vector<int>{2}));
}

// Appending after a raise or a removal still puts the new object on top,
// whichever object was on top before.
TEST_F(StackTest, AppendAfterRaiseOrRemoveGoesOnTop) {
    struct Case {
        const char* what;
        // The vector comes by reference so that a change that deletes a probe can also null its
        // entry, which the clean-up loop then skips.
        std::function<void(ObjectStack&, std::vector<Probe*>&)> change;  // on members 0, 1, 2
        std::vector<int> after;  // with member 7 appended afterwards
    };
    const Case cases[] = {
        {"remove the top", [](ObjectStack& s, std::vector<Probe*>& v) { s.Remove(v[2]); }, {0, 1, 7}},
        {"delete the top",
         [](ObjectStack&, std::vector<Probe*>& v) {
             delete v[2];
             v[2] = nullptr;
         },
         {0, 1, 7}},
        {"remove the bottom", [](ObjectStack& s, std::vector<Probe*>& v) { s.Remove(v[0]); }, {1, 2, 7}},
        {"raise the bottom", [](ObjectStack& s, std::vector<Probe*>& v) { s.Raise(v[0]); }, {1, 2, 0, 7}},
        {"raise the middle", [](ObjectStack& s, std::vector<Probe*>& v) { s.Raise(v[1]); }, {0, 2, 1, 7}},
        {"raise the top", [](ObjectStack& s, std::vector<Probe*>& v) { s.Raise(v[2]); }, {0, 1, 2, 7}},
        {"remove all",
         [](ObjectStack& s, std::vector<Probe*>& v) {
             for (Probe* p : v) s.Remove(p);
         },
         {7}},
        {"raise, then remove the raised one",
         [](ObjectStack& s, std::vector<Probe*>& v) {
             s.Raise(v[1]);
             s.Remove(v[1]);
         },
         {0, 2, 7}},
    };
    for (const auto& c : cases) {
        ObjectStack s;
        auto probes = fill(s, {0, 0, 0});
        c.change(s, probes);
        auto* extra = new Probe(7, &log);
        s.Append(extra);
        EXPECT_EQ(order(s), c.after) << c.what;
        // What the change took out is no longer the stack's to destroy.
        for (Probe* p : probes) {
            // Probes still linked are left to the stack's destructor at the end of this round;
            // deleting only the unlinked ones frees each probe exactly once.
            bool in = false;
            for (Object* o = s.first; o; o = o->next) in = in || o == p;
            if (p && !in) delete p;
        }
    }
}

TEST_F(StackTest, DestroyingTheStackDestroysEveryMember) {
    int destroyed = 0;
    {
        // The inner block ends the stack's life before the count is read. The counter is declared
        // outside because the probes write to it while they die.
        DBObjectStack s;
        auto probes = fill(s, {0, 1, 2});
        for (auto* pr : probes) pr->destroyed = &destroyed;
    }
    EXPECT_EQ(destroyed, 3);
}

TEST_F(StackTest, ExtentIsTheUnionOfTheMembersThatHaveOne) {
    ObjectStack s;
    auto probes = fill(s, {0, 0, 0, 0});
    // Marker values: with no member that has a box, the call returns 0 and must leave all four as
    // they are.
    int x1 = -7, y1 = -7, x2 = -7, y2 = -7;
    EXPECT_EQ(s.GetExtent(&x1, &y1, &x2, &y2), 0);
    EXPECT_EQ(x1 + y1 + x2 + y2, -28);  // untouched
    probes[1]->has_box = true;
    probes[1]->bx1 = 10, probes[1]->by1 = 20, probes[1]->bx2 = 30, probes[1]->by2 = 40;
    probes[3]->has_box = true;
    probes[3]->bx1 = 25, probes[3]->by1 = 5, probes[3]->bx2 = 60, probes[3]->by2 = 35;
    // Each side is taken separately: left min(10, 25) = 10, top min(20, 5) = 5, right max(30, 60)
    // = 60, bottom max(40, 35) = 40. Members 0 and 2 have no box and are passed over, although 0
    // comes first.
    EXPECT_EQ(s.GetExtent(&x1, &y1, &x2, &y2), 1);
    EXPECT_EQ(x1, 10);
    EXPECT_EQ(y1, 5);
    EXPECT_EQ(x2, 60);
    EXPECT_EQ(y2, 40);
}

TEST_F(StackTest, ZoomScalesSizesFirstAndTheZoomFactorLast) {
    struct Case {
        int zoom, chg, w, h, w_after, h_after;
    };
    // Sizes scale by (zoom + chg) / zoom and are cut to whole pixels: 1000 * 18 / 20 = 900, 333 *
    // 22 / 20 = 366.3 becomes 366, and 100 * 3 / 7 = 42.9 becomes 42.
    const Case cases[] = {
        {20, -2, 1000, 700, 900, 630},
        {20, 2, 333, 101, 366, 111},
        {7, -4, 100, 100, 42, 42},
    };
    for (const auto& c : cases) {
        ObjectStack s;
        auto probes = fill(s, {0, 0});
        zoom_factor = c.zoom;
        width = c.w;
        height = c.h;
        s.ZoomView(50, 50, c.chg);
        EXPECT_EQ(width, c.w_after);
        EXPECT_EQ(height, c.h_after);
        EXPECT_EQ(zoom_factor, c.zoom + c.chg);
        // Members are called while zoom_factor still has its old value, so together with the
        // change passed to them they can work out the ratio. Updating the factor earlier would
        // make them scale by the wrong amount.
        for (auto* pr : probes) EXPECT_EQ(pr->seen_zoom, c.zoom);
    }
}

TEST_F(StackTest, ZoomRebuildsThePictureAtTheNewSize) {
    gifw::Picture pic;
    pic.width = 30;
    pic.height = 40;
    pic.pixels.assign(30 * 40, 1);
    // Two palette entries of three bytes each; every pixel uses the second.
    pic.palette = {0, 0, 0, 200, 100, 50};
    const std::string path = tessel_test::WriteGif(pic);
    ASSERT_FALSE(HasFailure());
    texture_mode = 3;
    Port port_here(dpy);
    port = &port_here;
    GifPixmap picture(&port_here, path.c_str(), 0);
    // The picture has been read by the constructor, so the file can go before the zoom; rebuilding
    // must work from memory.
    unlink(path.c_str());
    pm = &picture;
    width = 300;
    height = 400;
    picture.CreateData(width, height);
    ObjectStack s;
    s.ZoomView(0, 0, -2);
    // The zoom factor starts at 20 after the reset: 300 * 18 / 20 = 270 and 400 * 18 / 20 = 360.
    EXPECT_EQ(picture.XWidth(), 270);
    EXPECT_EQ(picture.XHeight(), 360);
    // pm and port point to locals of this test, so they are cleared before those go out of scope.
    pm = nullptr;
    port = nullptr;
}

TEST_F(StackTest, PanReachesEveryMemberBottomUp) {
    ObjectStack s;
    fill(s, {0, 0, 0});
    s.PanView(10, -20);
    // The offsets arrive unchanged, and no member is asked for a hit first.
    EXPECT_EQ(log, (std::vector<std::string>{"0pan10,-20", "1pan10,-20", "2pan10,-20"}));
}

// Draws a solid rectangle (window coordinates) into the stack's buffer.
struct Painter : Object {
    int rx, ry, rw, rh;
    unsigned long pixel;
    // The answer to Intersects; 0 makes the stack leave this object out of the exposure.
    int intersects = 1;
    // Points to a variable of the test that receives the buffer in use during the drawing, since
    // the stack has dropped it by the time the exposure returns.
    Pixmap* seen_buffer;
    GC g;
    Painter(int x, int y, int w, int h, unsigned long px, Pixmap* seen)
        : rx(x), ry(y), rw(w), rh(h), pixel(px), seen_buffer(seen), g(XCreateGC(dpy, RootWindow(dpy, scr), 0, nullptr)) {}
    ~Painter() override { XFreeGC(dpy, g); }
    int Intersects(int, int, int, int) override { return intersects; }
    void ExposeRegion(int x, int y, int, int) override {
        *seen_buffer = mystack->dbmap;
        XSetForeground(dpy, g, pixel);
        // The buffer's origin is the top left corner of the exposed rectangle, so window
        // coordinates are shifted by it. For the exposure at (30, 20), the square at (20, 10) is
        // drawn at (-10, -10), and the server clips what falls outside.
        XFillRectangle(dpy, mystack->dbmap, g, rx - x, ry - y, static_cast<unsigned>(rw), static_cast<unsigned>(rh));
    }
};

TEST_F(StackTest, ExposureDrawsBottomUpThroughABuffer) {
    // The pixels are read back from the window itself, so unlike in the other tests it has to be
    // on the screen.
    XMapWindow(dpy, win);
    XSync(dpy, False);
    Pixmap seen = 0;
    DBObjectStack s;
    auto* back = new Painter(0, 0, 200, 150, 0x102030, &seen);
    auto* a = new Painter(20, 10, 50, 40, 0xff0000, &seen);
    auto* b = new Painter(40, 30, 50, 40, 0x00ff00, &seen);
    // Appended last and as large as the window, it would paint everything blue if the answer of
    // Intersects were ignored.
    auto* skipped = new Painter(0, 0, 200, 150, 0x0000ff, &seen);
    skipped->intersects = 0;
    s.Append(back);
    s.Append(a);
    s.Append(b);
    s.Append(skipped);
    // Expose a rectangle that cuts through both squares.
    s.ExposeRegion(30, 20, 100, 60);
    EXPECT_NE(seen, 0u);
    EXPECT_EQ(s.dbmap, 0u);  // no buffer survives the exposure
    XSync(dpy, False);
    auto img = tessel_test::read_window(dpy, win);
    // The exposure covers x 30 to 129 and y 20 to 79. Square a covers x 20 to 69 and y 10 to 49,
    // square b x 40 to 89 and y 30 to 69. At (50, 40) both apply and b shows, being drawn later;
    // (39, 49) is the last column before b and the last row of a.
    struct PixelProbe {
        int x, y;
        uint32_t rgb;
    } probes[] = {
        {5, 5, 0x000000},     // outside the exposed rectangle: untouched
        {129, 79, 0x102030},  // last exposed pixel: the bottom object
        {130, 79, 0x000000},  // just outside
        {30, 20, 0xff0000},   // a only
        {39, 49, 0xff0000},   // a only, its bottom-left corner area
        {50, 40, 0x00ff00},   // b over a
        {89, 69, 0x00ff00},   // b only
        {25, 15, 0x000000},   // a, but outside the exposed rectangle
    };
    for (const auto& p : probes) EXPECT_EQ(img.at(p.x, p.y), p.rgb) << p.x << "," << p.y;
    // An empty rectangle draws nothing and asks for no buffer.
    seen = 0;
    s.ExposeRegion(0, 0, 0, 10);
    EXPECT_EQ(seen, 0u);
}

// A member with its own top-level window, as in the shaped-window mode.
struct WindowProbe : Probe {
    Window own;
    WindowProbe(int id_in, std::vector<std::string>* log_in, int x) : Probe(id_in, log_in) {
        own = XCreateSimpleWindow(dpy, RootWindow(dpy, scr), x, 0, 40, 40, 0, 0, 0);
        XMapWindow(dpy, own);
    }
    // Runs when the stack is destroyed at the end of the test body, while dpy is still set.
    ~WindowProbe() override { XDestroyWindow(dpy, own); }
    Window GetWindow() override { return own; }
    void ExposeWindowRegion(unsigned long w, int, int, int, int) override {
        // Logs only for its own window, so the log shows which member an exposure was meant for.
        if (w == own) note("W");
    }
};

TEST_F(StackTest, WindowStackUsesRootCoordinatesAndTheServerStacking) {
    WindowObjectStack s;
    auto* a = new WindowProbe(0, &log, 0);
    auto* b = new WindowProbe(1, &log, 20);
    s.Append(a);
    s.Append(b);
    // Only a answers a hit, so it is chosen although b was appended above it.
    a->inside = 2;
    auto p = button(1, 5, 6, 0);
    s.DispatchPress(&p);
    // The stack rewrites the event in place, putting the root coordinates over the window ones: 5
    // becomes 1005 and 6 becomes 2006. With a window for each member, only root coordinates are
    // comparable between members, and last_x is kept in them too.
    EXPECT_EQ(p.x, 1005);
    EXPECT_EQ(p.y, 2006);
    EXPECT_EQ(s.last_x, 1005);
    ASSERT_EQ(s.sel, a);
    // The press raised a's window on the server, not in the list.
    EXPECT_EQ(order(s), (std::vector<int>{0, 1}));
    XSync(dpy, False);
    Window root_ret, parent;
    Window* kids = nullptr;
    unsigned n = 0;
    ASSERT_TRUE(XQueryTree(dpy, RootWindow(dpy, scr), &root_ret, &parent, &kids, &n));
    ASSERT_GE(n, 2u);
    // XQueryTree lists children from bottom to top, so the last one is the topmost window.
    EXPECT_EQ(kids[n - 1], a->own);
    XFree(kids);
    auto m = motion(7, Button1Mask);
    s.DispatchMotion(&m);
    auto r = button(1, 8, 9, Button1Mask);
    s.DispatchRelease(&r);
    EXPECT_EQ(r.x, 1008);
    EXPECT_EQ(s.sel, nullptr);
    log.clear();
    // The exposure names b's window, so only probe 1 may leave an entry.
    s.ExposeWindowRegion(b->own, 0, 0, 5, 5);
    EXPECT_EQ(log, (std::vector<std::string>{"1W"}));
    // The motion event was rewritten in the same way: 7 + 1000.
    EXPECT_EQ(m.x, 1007);
}

}  // namespace
