// Plans puzzles of sizes, settings and straight-cut texts (extension 0x12)
// taken from the input, and aborts when the plan breaks its promises: a
// well-formed text never ends the program and a malformed one always does,
// every start direction lies in [0, 360), every start position is finite,
// and the two sides of every inner edge carry matching knobs (or none).
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/random.h"
#include "base/settings.h"
#include "puzzle/grid.h"
#include "puzzle/layout.h"
#include "support/fatal_catch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12) return 0;
    size_t at = 0;
    auto next = [&]() -> unsigned { return at < size ? data[at++] : 0; };
    reset_settings();
    const int dx = 1 + next() % 12, dy = 1 + next() % 12;
    const int w = 1 + (next() | next() << 8) % 2000, h = 1 + (next() | next() << 8) % 2000;
    distortion = next() % 120;
    shuffle = next() % 8;
    side_lock = (int)(next() % 4) - 1;
    straight_setup = (int)(next() % 64) - 16;
    if (straight_setup == 47) straight_setup = INT_MAX;  // the extremes "-setup" can give
    if (straight_setup == 46) straight_setup = INT_MIN;
    maxang = ((int)next() - 128) * 3.7;
    angle = ((int)next() - 128) * 7;
    offx = (int)(next() % 80) - 20;
    offy = (int)(next() % 80) - 20;
    std::string text(reinterpret_cast<const char*>(data + at), size - at);
    text = text.substr(0, text.find('\0'));

    std::vector<StraightPath> paths;
    const int well_formed = parse_straight_paths(text.c_str(), &paths);

    my_srand(7);
    Grid g(dx + 1, dy + 1);
    PuzzleLayout l;
    bool ended = false;
    try {
        tessel_test::FatalTrap trap;
        plan_puzzle(w, h, dx, dy, text.empty() ? nullptr : text.c_str(), &g, &l);
    } catch (const tessel_test::FatalEnd&) {
        ended = true;
    }
    if (ended != !well_formed) abort();
    if (ended) return 0;

    const int n = dx * dy;
    if ((int)l.pfs.size() != n || (int)l.dir.size() != n || (int)l.pos.size() != n) abort();
    for (int i = 0; i < n; i++) {
        if (!(l.dir[i] >= 0 && l.dir[i] < 360)) abort();
        if (!std::isfinite(l.pos[i].X()) || !std::isfinite(l.pos[i].Y())) abort();
        int x = i % dx, y = i / dx;
        const PieceFrameSetup& a = l.pfs[i];
        for (int s = 0; s < 4; s++)
            if (a.pin[s] < 0 || a.pin[s] >= 1) abort();
        if (x + 1 < dx) {
            const PieceFrameSetup& b = l.pfs[i + 1];
            if ((a.pin[1] == 0) != (b.pin[3] == 0)) abort();
            if (a.pin[1] != 0 && (std::fabs(a.pin[1] + b.pin[3] - 1) > 1e-12 || a.left[1] == b.left[3])) abort();
        }
        if (y + 1 < dy) {
            const PieceFrameSetup& b = l.pfs[i + dx];
            if ((a.pin[2] == 0) != (b.pin[0] == 0)) abort();
            if (a.pin[2] != 0 && (std::fabs(a.pin[2] + b.pin[0] - 1) > 1e-12 || a.left[2] == b.left[0])) abort();
        }
        // The outer border never has a knob.
        if ((y == 0 && a.pin[0] != 0) || (x == dx - 1 && a.pin[1] != 0) || (y == dy - 1 && a.pin[2] != 0) ||
            (x == 0 && a.pin[3] != 0))
            abort();
    }
    return 0;
}
