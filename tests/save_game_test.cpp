// Saved games with the real binary on a private Xvfb: a game played part of
// the way, ended in each way there is, and resumed shows the very same
// window; a killed game keeps its last idle save; bad saves are kept aside
// and an unwritable folder is reported once.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "support/game_e2e.h"
#include "save/save_file.h"

namespace {

using namespace tessel_test;

// Answers 0xffffffff when the read gave no pixels. That value passes a test with !=, so the waits
// below mostly pair such a test with an == on another pixel.
uint32_t pixel(Display* d, Window w, int x, int y) {
    Image img = read_window(d, w, x, y, 1, 1);
    return img.rgb.empty() ? 0xffffffffu : img.at(0, 0);
}

std::string contents(const std::string& path) {
    // A file that cannot be opened gives "", the same as an empty one, so callers that care check
    // the path first.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces what the file held. The stream is a temporary that closes at the end of the statement,
// so the text is written out before the next line runs.
void put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A folder for the saved games of one test (XDG_STATE_HOME of its runs).
class StateFolder {
public:
    StateFolder() {
        // mkdtemp writes the chosen name over the X's, which is why the template is an array and
        // not a literal.
        char tmpl[] = "/tmp/tessel-saves-XXXXXX";
        if (mkdtemp(tmpl)) dir = tmpl;
    }
    // The tests declare the folder before the runs that use it. Locals are destroyed in reverse
    // order, so the folder goes after those runs. A failed removal is reported with ADD_FAILURE,
    // as an ASSERT cannot be used in a destructor.
    ~StateFolder() {
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
    }
    std::vector<std::pair<std::string, std::string>> env() const { return {{"XDG_STATE_HOME", dir}}; }
    std::string games() const { return dir + "/tessel"; }
    // The names in the games folder, sorted.
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        DIR* d = opendir(games().c_str());
        // A folder that does not exist yet counts as empty, so a test can poll for the first save
        // before the program has made the folder.
        if (!d) return out;
        while (struct dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") out.push_back(n);
        }
        closedir(d);
        // readdir promises no order.
        std::sort(out.begin(), out.end());
        return out;
    }
    // The one saved game's path, "" unless there is exactly one.
    std::string save() const {
        // Names ending in ".save.bad" do not count, so a save kept aside leaves the result alone.
        // Both no save and several saves give "", so a test that uses two pictures has to take its
        // path before the second game is played.
        std::string found;
        int count = 0;
        for (const std::string& n : files())
            if (n.size() > 5 && n.compare(n.size() - 5, 5, ".save") == 0) {
                found = games() + "/" + n;
                count++;
            }
        return count == 1 ? found : "";
    }
    std::string dir;
};

bool readable_save(const std::string& path, SavedGame* game = nullptr) {
    std::string text = contents(path);
    SavedGame g;
    SaveProblem problem;
    bool ok = read_save(text.data(), text.size(), &g, &problem);
    // The game is handed over even when the read failed, so callers look at the result before they
    // use it.
    if (game) *game = g;
    return ok;
}

int differing(const Image& a, const Image& b) {
    // -1 marks images of different size, so they are never taken for equal, which is 0.
    if (a.width != b.width || a.height != b.height) return -1;
    int n = 0;
    for (size_t i = 0; i < a.rgb.size(); i++) n += a.rgb[i] != b.rgb[i];
    return n;
}

// Waits until the window shows exactly `want`; answers the number of
// differing pixels at the end (0 when it does).
int wait_for_image(Display* d, Window w, const Image& want) {
    int diff = -1;
    wait_until([&] {
        // Settling comes before each read. The result of wait_until is not needed: after a timeout
        // diff still holds the last count, or -1 when the sizes differed.
        settle(d, w);
        diff = differing(read_window(d, w), want);
        return diff == 0;
    });
    return diff;
}

// A double-sided 3 x 2 puzzle of 100 x 100 tiles standing 40 pixels apart
// where they belong: tile (x, y) has its centre at (50 + 140 x, 50 + 140 y).
std::vector<std::string> puzzle_args(const std::string& file) {
    // Tiles are 100 wide with a gap of 40, so their centres lie 140 apart: tile (2, 1) is centred
    // at (330, 190), the pixel that most tests wait on to see the table drawn. Changing the gap or
    // the grid moves the fixed coordinates used below.
    return {"-file", file, "-w", "3", "-h", "2", "-setup", "40", "-dist", "0", "-side", "0", "-no_flip", "-no_crop"};
}

std::string twin_picture() { return write_picture(quadrant_picture(300, 200, true), {{0x13, "300x200"}}); }

// Plays part of the game: a join, a quarter turn, a turn over, a zoom and
// a pan. Answers once the program has handled all of it.
void play_some(Display* d, Window w, TesselRun* run) {
    // The drag goes 40 to the left, just the gap, and takes the tile's centre from 190 to 150.
    // Pixel 175 then shows the green right half of the tile instead of the red left half, and 230,
    // inside the tile while it covered 140 to 240, is bare now that it covers 100 to 200.
    drag(d, w, 2, 195, 55, 155, 55);  // tile (1, 0) joins tile (0, 0)
    ASSERT_TRUE(wait_until([&] { return pixel(d, w, 175, 50) == kGreen && pixel(d, w, 230, 50) != kGreen; }));
    // This tile is yellow in the middle before and after the turn, so there is no wait on it. The
    // turn over, clicked after it, is what the next wait watches.
    click(d, w, 1, 350, 200);  // tile (2, 1): a quarter turn
    // Button 2 pressed and released in one place turns the tile over, while the same button with a
    // move drags it.
    click(d, w, 2, 53, 191);   // tile (0, 1): turned over
    ASSERT_TRUE(wait_until([&] { return !same_colour(pixel(d, w, 20, 160), kBlue); }));  // the back shows
    run->key(XK_KP_Add);
    run->key(XK_Right);
    ASSERT_TRUE(settle(d, w));
}

// The order must match names in end_name, which is indexed by the value of the enum.
enum class End { q, Q, Escape, Close, Interrupt, Terminate, Hangup };

struct EndCase {
    int depth;
    End end;
};

std::string end_name(const ::testing::TestParamInfo<EndCase>& info) {
    // Makes names such as CloseWindow_depth8 from EndCase{8, End::Close}. They must be unique
    // within the suite and hold nothing but letters, digits and underscores, as googletest
    // requires.
    static const char* names[] = {"q", "ShiftQ", "Escape", "CloseWindow", "Interrupt", "Terminate", "Hangup"};
    return std::string(names[static_cast<int>(info.param.end)]) + "_depth" + std::to_string(info.param.depth);
}

class RoundTrip : public ::testing::TestWithParam<EndCase> {};

TEST_P(RoundTrip, ResumedGameShowsTheSameWindow) {
    const EndCase c = GetParam();
    XServer server(c.depth, 1280, 1024);
    ASSERT_TRUE(server.ok()) << server.error();
    Display* d = server.display();
    StateFolder state;
    const std::string file = twin_picture();
    Image before;
    {
        // The inner scope ends the first run before the second one starts on the same server and
        // folder.
        TesselRun run(&server, puzzle_args(file), "tessel", state.env());
        Window w = run.window();
        ASSERT_NE(w, 0u) << run.err();
        ASSERT_TRUE(wait_until([&] { return pixel(d, w, 330, 190) == kYellow; }));
        // Waiting for the first second is what lets the saved clock be checked against 1.0 further
        // down.
        ASSERT_TRUE(run.wait_title("mosaik:  00:01"));
        play_some(d, w, &run);
        // Taken after play_some has settled the window. This picture is what the resumed game is
        // held against, pixel by pixel.
        before = read_window(d, w);
        int want_status = 0;
        switch (c.end) {
        case End::q: run.key(XK_q); break;
        case End::Q: run.key(XK_q, true); break;
        case End::Escape: run.key(XK_Escape); break;
        case End::Close: run.close_window(); break;
        case End::Interrupt:
            // The interrupt saves at once; the program ends at the next event.
            run.signal(SIGINT);
            ASSERT_TRUE(wait_until([&] {
                SavedGame g;
                // The zoom of 22 is the one reached by the key in play_some, so an idle save
                // written before that key does not end the wait. The order of the tests matters
                // too: g is filled by readable_save before its zoom is looked at.
                return !state.save().empty() && readable_save(state.save(), &g) && g.zoom == 22;
            }));
            // A pointer move serves as that next event.
            fake_motion(d, w, 40, 330);
            break;
        case End::Terminate:
            run.signal(SIGTERM);
            // The two signals that end the game outright are told from a normal end by the status:
            // SIGTERM, number 15, is expected as 1015. An interrupt counts as a normal end, with
            // status 0 and "terminated" printed.
            want_status = 1000 + SIGTERM;
            break;
        case End::Hangup:
            run.signal(SIGHUP);
            want_status = 1000 + SIGHUP;
            break;
        }
        ASSERT_TRUE(run.wait_exit());
        EXPECT_EQ(run.status(), want_status);
        EXPECT_EQ(run.out(), want_status ? "" : "terminated\n");
        EXPECT_EQ(run.err(), "");
    }
    const std::string path = state.save();
    ASSERT_FALSE(path.empty()) << "one saved game";
    SavedGame saved;
    ASSERT_TRUE(readable_save(path, &saved));
    // Six tiles and one join leave five groups.
    EXPECT_EQ(saved.groups.size(), 5u);
    EXPECT_EQ(saved.zoom, 22);
    EXPECT_GE(saved.clock, 1.0);

    std::vector<std::string> args = puzzle_args(file);
    args.push_back("-resume");
    TesselRun again(&server, args, "tessel", state.env());
    Window w = again.window();
    ASSERT_NE(w, 0u) << again.err();
    // The images are written out only when the comparison fails, since googletest does not
    // evaluate the streamed part otherwise.
    EXPECT_EQ(wait_for_image(d, w, before), 0) << save_ppm(before, "tessel_resume_before") << " "
                                               << save_ppm(read_window(d, w), "tessel_resume_after");
    // The clock goes on from the saved time.
    const long secs = static_cast<long>(saved.clock) + 1;
    char title[40];
    snprintf(title, sizeof title, "mosaik:  %02ld:%02ld", secs / 60, secs % 60);
    EXPECT_TRUE(again.wait_title(title)) << again.title();
    again.key(XK_q);
    ASSERT_TRUE(again.wait_exit());
    EXPECT_EQ(again.err(), "");
}

// Depth 24 runs through the seven ways to end, depth 8 through three of them. A new way needs its
// place in End, its name in end_name and a line here.
INSTANTIATE_TEST_SUITE_P(Ways, RoundTrip,
                         ::testing::Values(EndCase{24, End::q}, EndCase{24, End::Q}, EndCase{24, End::Escape},
                                           EndCase{24, End::Close}, EndCase{24, End::Interrupt},
                                           EndCase{24, End::Terminate}, EndCase{24, End::Hangup},
                                           EndCase{8, End::q}, EndCase{8, End::Close}, EndCase{8, End::Terminate}),
                         end_name);

TEST(SavedGame, LostXServerSavesTheGame) {
    StateFolder state;
    const std::string file = twin_picture();
    Image before;
    {
        // Held by a pointer so that the server can be taken down while the run is still in scope.
        auto server = std::make_unique<XServer>(24, 1280, 1024);
        ASSERT_TRUE(server->ok()) << server->error();
        Display* d = server->display();
        TesselRun run(server.get(), puzzle_args(file), "tessel", state.env());
        Window w = run.window();
        ASSERT_NE(w, 0u) << run.err();
        ASSERT_TRUE(wait_until([&] { return pixel(d, w, 330, 190) == kYellow; }));
        play_some(d, w, &run);
        before = read_window(d, w);
        // From here on d and w belong to a server that is gone and must not be used. The image in
        // before is the test's own copy and outlives it.
        server.reset();  // the X server goes away
        ASSERT_TRUE(run.wait_exit());
        // Losing the server is no normal end, but which status it gives is left open.
        EXPECT_NE(run.status(), 0);
    }
    ASSERT_FALSE(state.save().empty());
    EXPECT_TRUE(readable_save(state.save()));

    // The second server needs the same depth and size as the first, as the two windows are
    // compared pixel by pixel.
    XServer server(24, 1280, 1024);
    ASSERT_TRUE(server.ok()) << server.error();
    Display* d = server.display();
    std::vector<std::string> args = puzzle_args(file);
    args.push_back("-resume");
    TesselRun again(&server, args, "tessel", state.env());
    Window w = again.window();
    ASSERT_NE(w, 0u) << again.err();
    EXPECT_EQ(wait_for_image(d, w, before), 0) << save_ppm(read_window(d, w), "tessel_resume_xgone");
}

TEST(SavedGame, ResumedGameIsFinishedAndItsSaveRemoved) {
    XServer server(24, 1280, 1024);
    ASSERT_TRUE(server.ok()) << server.error();
    Display* d = server.display();
    StateFolder state;
    const std::string file = write_picture(quadrant_picture(300, 200));
    std::vector<std::string> args = puzzle_args(file);
    {
        TesselRun run(&server, args, "tessel", state.env());
        Window w = run.window();
        ASSERT_NE(w, 0u) << run.err();
        ASSERT_TRUE(wait_until([&] { return pixel(d, w, 330, 190) == kYellow; }));
        drag(d, w, 2, 195, 55, 155, 55);
        ASSERT_TRUE(wait_until([&] { return pixel(d, w, 175, 50) == kGreen && pixel(d, w, 230, 50) != kGreen; }));
        run.key(XK_q);
        ASSERT_TRUE(run.wait_exit());
    }
    ASSERT_FALSE(state.save().empty());

    args.push_back("-resume");
    TesselRun run(&server, args, "tessel", state.env());
    Window w = run.window();
    ASSERT_NE(w, 0u) << run.err();
    // A new game would show red at 175 and green at 230, so this wait passes only if the join was
    // brought back.
    ASSERT_TRUE(wait_until([&] { return pixel(d, w, 175, 50) == kGreen && pixel(d, w, 230, 50) != kGreen; }));
    // The two joined tiles still move as one.
    drag(d, w, 2, 45, 45, 445, 45);
    // The drag moved the pair 400 to the right. The middle of tile (0, 0) goes from 50 to 450 and
    // the green pixel of tile (1, 0) from 175 to 575, so seeing both proves that one drag carried
    // two tiles.
    ASSERT_TRUE(wait_until([&] { return pixel(d, w, 450, 50) == kRed && pixel(d, w, 575, 50) == kGreen; }));
    // A tile's present centre, the centre it has to reach, and a pixel with the colour expected
    // there afterwards.
    struct Move {
        int cx, cy, tx, ty, px, py;
        uint32_t rgb;
    };
    // The pair now puts the picture 400 to the right, so picture point (x, y) belongs at (x + 400,
    // y). Tile (1, 1) has its centre at (150, 150) in the picture and goes to (550, 150). Blue and
    // yellow meet at that centre, so its probe lies 25 further right.
    const Move moves[] = {
        {330, 50, 650, 50, 675, 50, kGreen},
        {50, 190, 450, 150, 450, 150, kBlue},
        {190, 190, 550, 150, 575, 150, kYellow},
        {330, 190, 650, 150, 650, 150, kYellow},
    };
    for (const Move& m : moves) {
        // Both ends are shifted by the same 5 pixels, so the tile still moves by exactly target
        // minus centre: (195, 195) to (555, 155) for tile (1, 1).
        drag(d, w, 2, m.cx + 5, m.cy + 5, m.tx + 5, m.ty + 5);
        // The old centre is tested as well, to see that the tile has left its place.
        ASSERT_TRUE(wait_until([&] { return pixel(d, w, m.px, m.py) == m.rgb && pixel(d, w, m.cx, m.cy) != m.rgb; }))
            << save_ppm(read_window(d, w), "tessel_resume_finish");
    }
    ASSERT_TRUE(wait_until([&] { return run.title().rfind("no more tiles left at:  ", 0) == 0; })) << run.title();
    // The save has to go as soon as the last tile joins, while the program still runs. The check
    // after the exit makes sure that quitting does not write a new one.
    EXPECT_TRUE(wait_until([&] { return state.save().empty(); })) << "a finished game keeps no save";
    run.key(XK_q);
    ASSERT_TRUE(run.wait_exit());
    EXPECT_TRUE(state.save().empty());
    EXPECT_EQ(run.err(), "");
}

TEST(SavedGame, KilledGameKeepsItsLastIdleSave) {
    XServer server(24, 1280, 1024);
    ASSERT_TRUE(server.ok()) << server.error();
    Display* d = server.display();
    StateFolder state;
    const std::string file = write_picture(quadrant_picture(300, 200));
    std::vector<std::string> args = puzzle_args(file);
    // Both runs use these arguments. The first finds no save and starts a new game.
    args.push_back("-resume");
    {
        TesselRun run(&server, args, "tessel", state.env());
        Window w = run.window();
        ASSERT_NE(w, 0u) << run.err();
        ASSERT_TRUE(wait_until([&] { return pixel(d, w, 330, 190) == kYellow; }));
        drag(d, w, 2, 335, 195, 635, 195);  // tile (2, 1) to the right
        ASSERT_TRUE(wait_until([&] { return pixel(d, w, 630, 190) == kYellow; }));
        // An idle save follows within a few seconds.
        ASSERT_TRUE(wait_until([&] { return !state.save().empty(); }, 10));
        // SIGKILL cannot be caught, so the program gets no chance to save on its way out and the
        // next run has just the idle save to go by.
        run.signal(SIGKILL);
        ASSERT_TRUE(run.wait_exit());
    }
    TesselRun run(&server, args, "tessel", state.env());
    Window w = run.window();
    ASSERT_NE(w, 0u) << run.err();
    // The drag took the centre from 330 to 630. A new game would show yellow at 330, so both
    // places are tested.
    EXPECT_TRUE(wait_until([&] { return pixel(d, w, 630, 190) == kYellow && pixel(d, w, 330, 190) != kYellow; }))
        << save_ppm(read_window(d, w), "tessel_killed");
}

TEST(SavedGame, KillsWhileSavingNeverLeaveAHalfSave) {
    // A larger table, so that a write takes a while; killed at many moments
    // after a move, the save on disk is always whole.
    XServer server(24, 1280, 1024);
    ASSERT_TRUE(server.ok()) << server.error();
    Display* d = server.display();
    StateFolder state;
    const std::string file = write_picture(gradient_picture(600, 400));
    // 40 x 30 makes 1200 tiles.
    const std::vector<std::string> args = {"-file", file, "-w", "40", "-h", "30", "-setup", "4", "-no_flip",
                                           "-resume"};
    // Counts the rounds that left a save, so that the test cannot pass without having looked at
    // one.
    int saves_seen = 0;
    for (int round = 0; round < 8; round++) {
        SCOPED_TRACE(round);
        // The folder is kept from round to round, so each run resumes what the kill before it left
        // on disk. The start of the drag shifts with the round as well.
        TesselRun run(&server, args, "tessel", state.env());
        Window w = run.window();
        ASSERT_NE(w, 0u) << run.err();
        ASSERT_TRUE(settle(d, w));
        drag(d, w, 2, 20 + 10 * round, 20, 400, 300 + 10 * round);
        // Kill between 2.5 and 4.25 seconds later, around the idle save.
        usleep(2500000 + 250000 * round);
        run.signal(SIGKILL);
        ASSERT_TRUE(run.wait_exit());
        const std::string path = state.save();
        // The kill may come before the first save was written, which is no failure.
        if (path.empty()) continue;
        saves_seen++;
        EXPECT_TRUE(readable_save(path));
        // A ".bad" file here would mean that this round's run refused the save left by an earlier
        // one.
        for (const std::string& n : state.files()) EXPECT_EQ(n.find(".bad"), std::string::npos) << n;
    }
    EXPECT_GT(saves_seen, 0);
}

TEST(SavedGame, DesktopTilesComeBackInTheirStackingOrder) {
    // With -shapes the X server keeps the stacking order of the tile
    // windows: a tile dragged onto another stays above it after a resume.
    XServer server(24, 1280, 1024);
    ASSERT_TRUE(server.ok()) << server.error();
    Display* d = server.display();
    // With -shapes the tiles are windows of their own, so the tests read pixels and drag on the
    // root window.
    Window root = DefaultRootWindow(d);
    StateFolder state;
    const std::string file = write_picture(quadrant_picture(300, 200));
    std::vector<std::string> args = puzzle_args(file);
    args.push_back("-shapes");
    Image before;
    {
        TesselRun run(&server, args, "tessel", state.env());
        // One window for each of the 3 x 2 tiles.
        ASSERT_TRUE(wait_until([&] { return tile_windows(d).size() == 6; })) << run.err();
        ASSERT_TRUE(wait_until([&] { return pixel(d, root, 330, 190) == kYellow; }));
        // Tile (1, 0) down over tile (1, 1), 40 pixels short of fitting.
        drag(d, root, 2, 195, 55, 195, 155, 6, false);
        // The drag brings tile (1, 0) to a centre of (190, 150), where it overlaps tile (1, 1)
        // centred at (190, 190). Pixel (215, 150) lies in both: green means that the dragged tile
        // is on top, yellow would mean the other one.
        ASSERT_TRUE(wait_until([&] { return pixel(d, root, 215, 150) == kGreen; }))
            << save_ppm(read_window(d, root), "tessel_desktop_drag");
        before = read_window(d, root);
        run.signal(SIGTERM);
        ASSERT_TRUE(run.wait_exit());
        EXPECT_EQ(run.err(), "");
    }
    args.push_back("-resume");
    TesselRun again(&server, args, "tessel", state.env());
    ASSERT_TRUE(wait_until([&] { return tile_windows(d).size() == 6; })) << again.err();
    int diff = -1;
    wait_until([&] {
        // Compares the whole screen, so both runs have to use the same server with nothing else
        // drawn on it in between.
        diff = differing(read_window(d, root), before);
        return diff == 0;
    });
    EXPECT_EQ(diff, 0) << save_ppm(read_window(d, root), "tessel_desktop_resumed");
    // Tells a wrong stacking order from other differences when the comparison above fails.
    EXPECT_EQ(pixel(d, root, 215, 150), kGreen);
}

// The order must match names in bad_name.
enum class Bad { truncated, garbled, other_version, other_picture, apart };

std::string bad_name(const ::testing::TestParamInfo<Bad>& info) {
    static const char* names[] = {"Truncated", "Garbled", "OtherVersion", "OtherPicture", "GroupApart"};
    return names[static_cast<int>(info.param)];
}

class BadSave : public ::testing::TestWithParam<Bad> {};

TEST_P(BadSave, IsKeptAsideAndANewGameStarts) {
    XServer server(24, 1280, 1024);
    ASSERT_TRUE(server.ok()) << server.error();
    StateFolder state;
    const std::string file = write_picture(quadrant_picture(300, 200));
    const std::string other = write_picture(quadrant_picture(200, 300));
    Display* d = server.display();
    // A game of `pic`; with `move`, tile (2, 1) is moved to the right first.
    auto play_once = [&](const std::string& pic, bool move) {
        TesselRun run(&server, puzzle_args(pic), "tessel", state.env());
        Window w = run.window();
        EXPECT_NE(w, 0u) << run.err();
        if (move) {
            EXPECT_TRUE(wait_until([&] { return pixel(d, w, 330, 190) == kYellow; }));
            drag(d, w, 2, 335, 195, 635, 195);
            EXPECT_TRUE(wait_until([&] { return pixel(d, w, 630, 190) == kYellow; }));
        }
        run.key(XK_q);
        EXPECT_TRUE(run.wait_exit());
    };
    play_once(file, true);
    // Taken while there is one save. Once the other picture has been played too, save() answers
    // "".
    const std::string path = state.save();
    ASSERT_FALSE(path.empty());
    std::string text = contents(path);
    switch (GetParam()) {
    case Bad::truncated: text.resize(text.size() / 2); break;
    case Bad::garbled: text[text.size() / 2] ^= 0x20; break;
    // The text "version 1" and its newline are the 10 bytes replaced. The check line is left as it
    // was, since the version is judged first.
    case Bad::other_version: text.replace(text.find("version 1\n"), 10, "version 9\n"); break;
    case Bad::apart: {
        // A well-formed save whose group holds tiles (0, 0) and (2, 1),
        // which do not touch: no play makes that.
        SavedGame g;
        ASSERT_TRUE(readable_save(path, &g));
        auto holds = [](const SavedGroup& gr, int t) {
            return std::find(gr.tiles.begin(), gr.tiles.end(), t) != gr.tiles.end();
        };
        // In this grid tile (0, 0) has number 0 and tile (2, 1) has 2 + 3 = 5.
        auto first = std::find_if(g.groups.begin(), g.groups.end(), [&](const SavedGroup& gr) { return holds(gr, 0); });
        auto last = std::find_if(g.groups.begin(), g.groups.end(), [&](const SavedGroup& gr) { return holds(gr, 5); });
        ASSERT_TRUE(first != g.groups.end() && last != g.groups.end() && first != last);
        // Tile 5 moves to the other group and its old group goes, so the grid still has each tile
        // once and write_save adds a fitting sum. The push comes before the erase because erasing
        // can make the iterator first invalid.
        first->tiles.push_back(5);
        g.groups.erase(last);
        text = write_save(g);
        break;
    }
    case Bad::other_picture: {
        // The save of one picture under the name of the other's.
        play_once(other, false);
        std::vector<std::string> names = state.files();
        ASSERT_EQ(names.size(), 2u) << "two pictures, two saves";
        const std::string mine = path.substr(path.rfind('/') + 1);
        // With exactly two files in the folder, the one that is not ours is the other picture's.
        const std::string theirs = names[0] == mine ? names[1] : names[0];
        put(state.games() + "/" + theirs, text);
        break;
    }
    }
    std::string target = path;
    std::string pic = file;
    // In this case the refused file is the one under the other picture's name, so that picture is
    // resumed and that path is expected to be set aside. The text is already in place there.
    if (GetParam() == Bad::other_picture) {
        pic = other;
        for (const std::string& n : state.files())
            if (state.games() + "/" + n != path) target = state.games() + "/" + n;
    } else {
        put(path, text);
    }

    std::vector<std::string> args = puzzle_args(pic);
    args.push_back("-resume");
    TesselRun run(&server, args, "tessel", state.env());
    Window w = run.window();
    ASSERT_NE(w, 0u) << run.err();
    // A title of one second shows that a new game is running, so the message about the old save
    // can be read now.
    ASSERT_TRUE(run.wait_title("mosaik:  00:01"));
    // A new game: the moved tile stands where a new game puts it.
    if (GetParam() != Bad::other_picture) {
        EXPECT_TRUE(wait_until([&] { return pixel(d, w, 330, 190) == kYellow && pixel(d, w, 630, 190) != kYellow; }));
    }
    // Kept for comparison after the exit. The count of newlines allows one line of message, and
    // the equality below makes sure that saving at the end adds nothing.
    const std::string err = run.err();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("kept as " + target + ".bad"), std::string::npos) << err;
    EXPECT_NE(err.find("starting a new game"), std::string::npos) << err;
    EXPECT_EQ(contents(target + ".bad"), text) << "the bad save is kept unchanged";
    run.key(XK_q);
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.status(), 0);
    EXPECT_EQ(run.err(), err) << "no further message";
    EXPECT_TRUE(readable_save(target)) << "the new game is saved in its place";
    // Read once more, as the new game has by now written its own save next to the one kept aside.
    EXPECT_EQ(contents(target + ".bad"), text);
}

INSTANTIATE_TEST_SUITE_P(Kinds, BadSave,
                         ::testing::Values(Bad::truncated, Bad::garbled, Bad::other_version, Bad::other_picture,
                                           Bad::apart),
                         bad_name);

TEST(SavedGame, UnwritableFolderIsReportedOnceAndTheGameGoesOn) {
    XServer server(24, 1280, 1024);
    ASSERT_TRUE(server.ok()) << server.error();
    Display* d = server.display();
    StateFolder state;
    // A file where the folder should be: no one can write there, root included.
    put(state.dir + "/tessel", "in the way");
    const std::string file = write_picture(quadrant_picture(300, 200));
    TesselRun run(&server, puzzle_args(file), "tessel", state.env());
    Window w = run.window();
    ASSERT_NE(w, 0u) << run.err();
    ASSERT_TRUE(wait_until([&] { return pixel(d, w, 330, 190) == kYellow; }));
    drag(d, w, 2, 195, 55, 155, 55);
    ASSERT_TRUE(wait_until([&] { return pixel(d, w, 175, 50) == kGreen; }));
    // By the time the game quits there have been an idle save and the one at the end to try, yet
    // the error output below holds a single line.
    ASSERT_TRUE(run.wait_title("mosaik:  00:05"));  // past an idle save
    run.key(XK_q);
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.status(), 0);
    EXPECT_EQ(run.out(), "terminated\n");
    EXPECT_EQ(run.err(), "tessel: games are not saved: cannot use " + state.dir + "/tessel: Not a directory\n");
}

TEST(SavedGame, ResumeWithoutASaveSaysSoWhenVerbose) {
    XServer server(24, 1280, 1024);
    ASSERT_TRUE(server.ok()) << server.error();
    StateFolder state;
    const std::string file = write_picture(quadrant_picture(300, 200));
    std::vector<std::string> args = puzzle_args(file);
    args.push_back("-resume");
    args.push_back("-verbose");
    TesselRun run(&server, args, "tessel", state.env());
    ASSERT_NE(run.window(), 0u) << run.err();
    run.key(XK_q);
    ASSERT_TRUE(run.wait_exit());
    // Finding no save is not an error: the note goes to standard output and the error output stays
    // empty.
    EXPECT_NE(run.out().find("no saved game of this picture: starting a new game\n"), std::string::npos)
        << run.out();
    EXPECT_EQ(run.err(), "");
}

}  // namespace
