// The text of a saved game: what is written reads back the same, and every
// kind of damage is told apart and never read as a game.
#include <gtest/gtest.h>

#include <string>

#include "save/save_file.h"

namespace {

// The six tiles of the 3 x 2 grid, 0 to 5, are shared out so that one group holds each of them: 0
// 1 4, then 2, then 3 5. The damage cases below find their place by searching the written text for
// pieces of these values, so a value changed here can leave a case without its piece.
SavedGame sample_game() {
    SavedGame g;
    g.picture_hash = 0x0123456789abcdefULL;
    g.picture_size = 123456;
    g.settings = {{"dx", "3"}, {"dy", "2"}, {"maxang", "45"}};
    g.across = 3;
    g.down = 2;
    g.clock = 1234.5678901234567;
    g.zoom = 24;
    g.width = 360;
    g.height = 240;
    g.pan_x = -12.25;
    g.pan_y = 1e11;
    // The last step equals zoom. The case that turns this 24 into 26 expects the reader to refuse
    // a list that ends elsewhere.
    g.zoom_steps = {22, 24};
    SavedGroup a;
    a.x = 0.1;  // not exact in binary: must come back to the very same double
    a.y = -3.0000000000000004;
    a.dir = 359.99999999999994;
    a.page = 1;
    a.cx = 150.5;
    a.cy = 1.0 / 3.0;
    a.tiles = {0, 1, 4};
    SavedGroup b;
    b.x = 7;
    b.y = 8;
    b.tiles = {2};
    SavedGroup c;
    // In a grid 3 wide, tile (x, y) has the number x + 3 y, so 3 and 5 are (0, 1) and (2, 1),
    // which do not touch. The reader still takes the group: whether play could have made it is not
    // decided at this level.
    c.tiles = {3, 5};
    g.groups = {a, b, c};
    return g;
}

// EXPECT_EQ compares doubles with plain ==, without a tolerance, so a number that loses its last
// digit on the way through the text fails here.
void expect_same(const SavedGame& a, const SavedGame& b) {
    EXPECT_EQ(a.picture_hash, b.picture_hash);
    EXPECT_EQ(a.picture_size, b.picture_size);
    EXPECT_EQ(a.settings, b.settings);
    EXPECT_EQ(a.across, b.across);
    EXPECT_EQ(a.down, b.down);
    EXPECT_EQ(a.clock, b.clock);
    EXPECT_EQ(a.zoom, b.zoom);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.pan_x, b.pan_x);
    EXPECT_EQ(a.pan_y, b.pan_y);
    EXPECT_EQ(a.zoom_steps, b.zoom_steps);
    // The loop indexes both lists with one counter, so unequal sizes must stop here. The ASSERT
    // returns from this helper, not from the test that called it.
    ASSERT_EQ(a.groups.size(), b.groups.size());
    for (size_t i = 0; i < a.groups.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a.groups[i].x, b.groups[i].x);
        EXPECT_EQ(a.groups[i].y, b.groups[i].y);
        EXPECT_EQ(a.groups[i].dir, b.groups[i].dir);
        EXPECT_EQ(a.groups[i].page, b.groups[i].page);
        EXPECT_EQ(a.groups[i].cx, b.groups[i].cx);
        EXPECT_EQ(a.groups[i].cy, b.groups[i].cy);
        EXPECT_EQ(a.groups[i].tiles, b.groups[i].tiles);
    }
}

// The text with its check line made to fit again, so that a change inside
// reaches the record checks.
std::string resealed(std::string text) {
    // The text must hold a check line, since resize throws when rfind finds none. The new sum
    // covers the bytes in front of that line and leaves out the word "check" itself.
    size_t at = text.rfind("check ");
    text.resize(at);
    return text + "check " + hex64(hash_bytes(text.data(), text.size())) + "\n";
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    // An EXPECT, because an ASSERT cannot stand in a function that returns a value. A missing
    // piece fails the test and the text comes back unchanged; otherwise the first match alone is
    // replaced.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(SaveText, ReadsBackWhatWasWritten) {
    const SavedGame g = sample_game();
    const std::string text = write_save(g);
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the text begins with these three lines. The hash keeps its leading zero.
    EXPECT_EQ(text.rfind("tessel saved game\nversion 1\npicture 0123456789abcdef 123456\n", 0), 0u) << text;
    SavedGame back;
    SaveProblem problem;
    ASSERT_TRUE(read_save(text.data(), text.size(), &back, &problem)) << describe(problem);
    expect_same(g, back);
    // Written again, the same text.
    EXPECT_EQ(write_save(back), text);
}

TEST(SaveText, TooManyZoomStepsAreDroppedNotCut) {
    SavedGame g = sample_game();
    // One step over the limit: the list must come back empty rather than shortened, while zoom
    // keeps its own value.
    g.zoom_steps.assign(kSaveMaxZoomSteps + 1, 24);
    const std::string text = write_save(g);
    SavedGame back;
    SaveProblem problem;
    ASSERT_TRUE(read_save(text.data(), text.size(), &back, &problem)) << describe(problem);
    EXPECT_TRUE(back.zoom_steps.empty());
    EXPECT_EQ(back.zoom, 24);
}

TEST(SaveText, EveryCutOffTextIsRefused) {
    const std::string text = write_save(sample_game());
    // Runs from the empty text up to one byte short of the whole, where just the final newline is
    // missing.
    for (size_t len = 0; len < text.size(); len++) {
        SavedGame back;
        SaveProblem problem;
        ASSERT_FALSE(read_save(text.data(), len, &back, &problem)) << "cut at " << len;
        // A cut inside the first line cannot be told from another file.
        if (len >= 18) {
            // The words "tessel saved game" and their newline make 17 + 1 = 18 bytes, so from this
            // length on the first line is whole.
            EXPECT_TRUE(problem.error == SaveError::incomplete || problem.error == SaveError::damaged)
                << len << ": " << describe(problem);
        }
    }
}

TEST(SaveText, EveryChangedByteIsRefused) {
    const std::string text = write_save(sample_game());
    for (size_t at = 0; at < text.size(); at++) {
        std::string bad = text;
        // Flipping the lowest bit turns a '2' into a '3', which can still make a well-formed
        // record that only the sum gives away. The loop runs through the check line too.
        bad[at] ^= 0x01;
        SavedGame back;
        SaveProblem problem;
        EXPECT_FALSE(read_save(bad.data(), bad.size(), &back, &problem)) << "byte " << at;
    }
}

struct BadCase {
    const char* what;
    std::string text;
    SaveError error;
    int check_sum;  // 0: the records are checked behind a check line that does not fit
};

TEST(SaveText, DamageIsNamed) {
    const std::string good = write_save(sample_game());
    // Rows that go through resealed carry a fitting sum, so the record checks themselves must
    // refuse them. The version row is not resealed and still expects other_version, so the version
    // is judged before the sum. Tiles run from 0 to 5, which makes 6 the first one off the grid,
    // and 70000 x 70000 is 4,900,000,000, more than 32 bits hold.
    const BadCase cases[] = {
        {"empty", "", SaveError::not_a_save, 1},
        {"another file", "GIF89a....", SaveError::not_a_save, 1},
        {"cut in the magic line", "tessel sav", SaveError::incomplete, 1},
        {"no check line", good.substr(0, good.rfind("check ")), SaveError::incomplete, 1},
        {"check line cut", good.substr(0, good.size() - 3), SaveError::incomplete, 1},
        {"newer version", replaced(good, "version 1\n", "version 2\n"), SaveError::other_version, 1},
        {"version not a number", replaced(good, "version 1\n", "version one\n"), SaveError::damaged, 1},
        {"sum wrong", replaced(good, "clock 1234", "clock 1235"), SaveError::damaged, 1},
        {"tile twice", resealed(replaced(good, " 0 1 4\n", " 0 1 1\n")), SaveError::damaged, 1},
        {"tile off the grid", resealed(replaced(good, " 0 1 4\n", " 0 1 6\n")), SaveError::damaged, 1},
        {"group without tiles", resealed(replaced(good, " 2\n", "\n")), SaveError::damaged, 1},
        {"page 2", resealed(replaced(good, "359.99999999999994 1", "359.99999999999994 2")), SaveError::damaged, 1},
        {"direction 360", resealed(replaced(good, "359.99999999999994", "360")), SaveError::damaged, 1},
        {"position not finite", resealed(replaced(good, "group 7 8", "group inf 8")), SaveError::damaged, 1},
        {"negative clock", resealed(replaced(good, "clock 1234", "clock -1234")), SaveError::damaged, 1},
        {"zoom steps end elsewhere", resealed(replaced(good, "zooms 2 22 24", "zooms 2 22 26")),
         SaveError::damaged, 1},
        {"fewer groups than said", resealed(replaced(good, "groups 3", "groups 4")), SaveError::damaged, 1},
        {"more groups than said", resealed(replaced(good, "groups 3", "groups 2")), SaveError::damaged, 1},
        {"grid too large", resealed(replaced(good, "grid 3 2", "grid 70000 70000")), SaveError::damaged, 1},
        {"two spaces", resealed(replaced(good, "grid 3 2", "grid 3  2")), SaveError::damaged, 1},
        {"bad group, sum unchecked", replaced(good, " 0 1 4\n", " 0 1 x\n"), SaveError::damaged, 0},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.what);
        SavedGame back;
        SaveProblem problem;
        EXPECT_FALSE(read_save(c.text.data(), c.text.size(), &back, &problem, c.check_sum));
        EXPECT_EQ(problem.error, c.error) << describe(problem);
        EXPECT_EQ(describe(problem).find('\n'), std::string::npos);
    }
}

TEST(SaveText, ProblemsReadAsShortPhrases) {
    SaveProblem p;
    p.error = SaveError::other_version;
    p.version = 7;
    EXPECT_EQ(describe(p), "saved in format 7, not 1");
    p.error = SaveError::damaged;
    // The fields of p stay set from one check to the next: the version 7 must not show up in the
    // damaged phrase, nor the line and the reason in the incomplete one.
    p.line = 9;
    p.what = "bad group";
    EXPECT_EQ(describe(p), "damaged (line 9: bad group)");
    p.error = SaveError::incomplete;
    EXPECT_EQ(describe(p), "incomplete (cut off)");
}

}  // namespace
