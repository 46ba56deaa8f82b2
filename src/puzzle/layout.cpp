#include "puzzle/layout.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/fatal.h"
#include "base/random.h"
#include "base/settings.h"
#include "puzzle/grid.h"

int parse_straight_paths(const char* text, std::vector<StraightPath>* out) {
    out->clear();
    if (!text) return 1;
    const char* s = text;
    while (*s) {
        // Copy one record so that the scan can never run into the next one
        // or past the end of the text.
        char rec[7];
        int n = 0;
        while (n < 6 && s[n]) {
            rec[n] = s[n];
            n++;
        }
        rec[n] = 0;
        StraightPath sp;
        if (n < 6 || sscanf(rec, "%02x%02x%01x%01x", &sp.x, &sp.y, &sp.len, &sp.dir) != 4)
            return 0;
        out->push_back(sp);
        s += 6;
    }
    return 1;
}

namespace {

// Removes the knob of `side` of tile (x, y) when that tile exists.
void clear_pin(PuzzleLayout* l, long x, long y, int side) {
    if (x < 0 || y < 0 || x >= l->width || y >= l->height) return;
    l->pfs[y * l->width + x].SetPin(side, 0, 0.0);
}

// Puts grid point (x, y) back on the regular grid when it is a grid point.
void reset_point(Grid* g, long x, long y) {
    if (x < 0 || y < 0 || x >= g->Width() || y >= g->Height()) return;
    g->Reset((int)x, (int)y);
}

// rand() mod m for a modulus that the settings may have made 0 or negative.
int rand_mod(int m) {
    int r = rand();
    return m > 0 ? r % m : 0;
}

// The grid points over the picture, distorted.
void distort_grid(Grid* g, int img_width, int img_height) {
    g->Init(img_width, img_height);
    g->Randomize(distortion);
}

// The records of the 0x12 text; the whole text is checked before anything
// else depends on it.
std::vector<StraightPath> read_straight_paths(const char* sfx) {
    std::vector<StraightPath> paths;
    if (sfx && !parse_straight_paths(sfx, &paths)) fatal(0, "*** image error in extension 0x12\n");
    return paths;
}

// Straight paths, first pass: the grid points along them stay regular.
void straighten_grid(Grid* g, const std::vector<StraightPath>& paths) {
    for (const StraightPath& sp : paths) {
        long x = sp.x, y = sp.y;
        reset_point(g, x, y);
        for (unsigned k = 0; k < sp.len; k++) {
            switch (sp.dir) {
                case 0: x++; break;
                case 1: y++; break;
                case 2: x--; break;
                case 3: y--; break;
                default: break;
            }
            reset_point(g, x, y);
        }
    }
}

// One tile per grid cell, all edges straight, each at its place in the
// picture moved apart by offx, offy.
void cut_tiles(Grid* g, int img_width, int img_height, PuzzleLayout* l) {
    const int cols = l->width, rows = l->height, n = cols * rows;
    l->pfs.assign(n, PieceFrameSetup());
    l->pos.assign(n, Vec2(0, 0));
    l->dir.assign(n, 0.0);
    l->flip.assign(n, 0);
    for (int x = 0; x < cols; x++) {
        for (int y = 0; y < rows; y++) {
            int i = y * cols + x;
            PieceFrameSetup& f = l->pfs[i];
            f.Init(g->P(x, y), g->P(x + 1, y), g->P(x + 1, y + 1), g->P(x, y + 1));
            for (int s = 0; s < 4; s++) f.SetPin(s, 0, 0.0);  // Init leaves `left` unset
            l->pos[i] = g->P(x, y) + Vec2((x + 1) * offx + (img_width / cols) / 2,
                                          (y + 1) * offy + (img_height / rows) / 2);
        }
    }
}

// Knobs on the vertical inner edges, then on the horizontal ones; the
// order of the draws fixes the cut for a seed.
void place_knobs(PuzzleLayout* l) {
    const int cols = l->width, rows = l->height;
    for (int x = 0; x < cols - 1; x++) {
        for (int y = 0; y < rows; y++) {
            int r = my_rand();
            double f = (r % 100) / 250.0 + 0.3;
            int d = my_rand() % 2;
            l->pfs[y * cols + x].SetPin(1, d, f);
            l->pfs[y * cols + x + 1].SetPin(3, 1 - d, 1.0 - f);
        }
    }
    for (int y = 0; y < rows - 1; y++) {
        for (int x = 0; x < cols; x++) {
            int r = my_rand();
            double f = (r % 100) / 500.0 + 0.4;
            int d = my_rand() % 2;
            l->pfs[y * cols + x].SetPin(2, d, f);
            l->pfs[(y + 1) * cols + x].SetPin(0, 1 - d, 1.0 - f);
        }
    }
}

// Straight paths, second pass: the edges along them lose their knobs.
void clear_straight_knobs(PuzzleLayout* l, const std::vector<StraightPath>& paths) {
    for (const StraightPath& sp : paths) {
        long x = sp.x, y = sp.y;
        for (unsigned k = 0; k < sp.len; k++) {
            switch (sp.dir) {
                case 0:
                    clear_pin(l, x, y - 1, 2);
                    clear_pin(l, x, y, 0);
                    x++;
                    break;
                case 1:
                    clear_pin(l, x - 1, y, 1);
                    clear_pin(l, x, y, 3);
                    y++;
                    break;
                case 2:
                    x--;
                    clear_pin(l, x, y - 1, 2);
                    clear_pin(l, x, y, 0);
                    break;
                case 3:
                    y--;
                    clear_pin(l, x - 1, y, 1);
                    clear_pin(l, x, y, 3);
                    break;
                default:
                    break;
            }
        }
    }
}

// Scattering, from the standard generator: the places exchanged, then
// drawn anew over the table.
void scatter(PuzzleLayout* l, int img_width, int img_height) {
    const int cols = l->width, rows = l->height, n = cols * rows;
    if (shuffle & 2) {
        for (int i = 0; i < n; i++) {
            int j = rand() % n;
            Vec2 t = l->pos[i];
            l->pos[i] = l->pos[j];
            l->pos[j] = t;
        }
    }
    if (shuffle & 4) {
        for (int i = 0; i < n; i++) {
            int rx = rand_mod(offx * cols + img_width - offx);
            int ry = rand_mod(offy * rows + img_height - offy);
            l->pos[i] = Vec2(offx + rx, offy + ry);
        }
    }
}

// With "-setup" the tiles lie in rows and columns, straight_setup pixels
// apart, whatever the scattering did.
void line_up(PuzzleLayout* l, int img_width, int img_height) {
    if (straight_setup < 0) return;
    const int cols = l->width, rows = l->height;
    for (int x = 0; x < cols; x++) {
        for (int y = 0; y < rows; y++) {
            int i = y * cols + x;
            // In 64 bits: a large "-setup" gap must not wrap round.
            long long a = ((long long)img_width * x) / cols;
            long long b = ((long long)img_height * y) / rows;
            Vec2 c = l->pfs[i].center;
            l->pos[i] = Vec2((Real)(a + (long long)straight_setup * x) + (c.X() - a),
                             (Real)(b + (long long)straight_setup * y) + (c.Y() - b));
        }
    }
}

// The tilt range; 2 * maxang beyond the int range is clamped, and a range
// that truncates to 0 gives no tilt at all.
int tilt_range() {
    double mr = 2 * maxang;
    if (!(mr == mr)) mr = 0;
    if (mr > INT_MAX) mr = INT_MAX;
    if (mr < INT_MIN) mr = INT_MIN;
    return (int)mr;
}

// The start direction and page of every tile, drawn tile by tile.
void turn_and_face(PuzzleLayout* l) {
    const int cols = l->width, rows = l->height;
    const int m = tilt_range();
    for (int x = 0; x < cols; x++) {
        for (int y = 0; y < rows; y++) {
            int i = y * cols + x;
            double d;
            if (shuffle & 1) {
                int r1 = rand();
                int r2 = rand();
                int tilt = m != 0 ? r1 % m : 0;
                d = tilt - maxang + 90 * (r2 % 4);
            } else {
                d = (double)((long long)(x + y) * angle);
            }
            // Held in [0, 360) whatever the settings made of it.
            d = std::fmod(d, 360.0);
            if (d < 0) d += 360.0;
            if (!(d < 360.0)) d = 0.0;
            l->dir[i] = d;
            if (side_lock < 0) {
                l->flip[i] = (rand() & 2) ? 1 : 0;
            } else {
                l->flip[i] = side_lock == 1;
            }
        }
    }
}

}  // namespace

void plan_puzzle(int img_width, int img_height, int cols, int rows, const char* sfx,
                 Grid* g, PuzzleLayout* l) {
    l->width = cols < 1 ? 1 : cols;
    l->height = rows < 1 ? 1 : rows;
    distort_grid(g, img_width, img_height);
    const std::vector<StraightPath> paths = read_straight_paths(sfx);
    straighten_grid(g, paths);
    cut_tiles(g, img_width, img_height, l);
    place_knobs(l);
    clear_straight_knobs(l, paths);
    scatter(l, img_width, img_height);
    line_up(l, img_width, img_height);
    turn_and_face(l);
}
