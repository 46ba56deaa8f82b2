// Helpers shared by the tile outline tests: a frame that counts its change
// notifications, tile recipes cut the way the puzzle cuts them, and
// even-odd measurements of outlines.
#ifndef TESTS_SUPPORT_FRAME_FIXTURE_H
#define TESTS_SUPPORT_FRAME_FIXTURE_H

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/random.h"
#include "base/settings.h"
#include "objects/frames.h"
#include "puzzle/grid.h"

namespace tessel_test {

// A tile frame that counts its notifications; it checks, as a renderer
// would, that the outline it is told about exists.
struct CountingFrame : FlipFrame {
    int pos_calls = 0;
    int dir_calls = 0;
    void PositionChanged() override {
        FlipFrame::PositionChanged();
        pos_calls++;
    }
    void DirectionChanged() override {
        FlipFrame::DirectionChanged();
        dir_calls++;
        last_outline_len = GetTPolyLine().Len();
    }
    int last_outline_len = -1;
};
// Drops pi the way the puzzle does: the first tile in slot that fits absorbs
// it (pi's slot is cleared), and the grown tile is dropped again while depth
// is below maxsnapretries. Answers 1 after a join, 0 without one and -1 when
// a merge that the fit test allowed failed.
inline int DropLikePuzzle(std::vector<RotatedFrame*>& slot, RotatedFrame* pi, int depth) {
    for (RotatedFrame* q : slot) {
        if (!q || q == pi || !q->CheckForJoin(pi)) continue;
        int s = q->FindStartForJoin(pi);
        if (s < 0) continue;
        if (!q->DoJoin(pi, s, depth > 0 && q->join_count < pi->join_count)) return -1;
        for (int k = (int)slot.size() - 1; k >= 0; k--)
            if (slot[k] == pi) slot[k] = nullptr;
        if (depth < maxsnapretries && DropLikePuzzle(slot, q, depth + 1) < 0) return -1;
        return 1;
    }
    return 0;
}

// Drops the tiles left in slot again and again, each round ending at the
// first join, until none joins any more. `drop` drops one tile and answers
// non-zero after a join.
template <class Frame, class Drop>
void DropUntilNoJoin(const std::vector<Frame*>& slot, Drop drop) {
    for (bool joined = true; joined;) {
        joined = false;
        for (Frame* f : slot)
            if (f && drop(f)) {
                joined = true;
                break;
            }
    }
}

inline PieceFrameSetup Square(Vec2 tl, double size) {
    PieceFrameSetup s;
    s.Init(tl, tl + Vec2(size, 0), tl + Vec2(size, size), tl + Vec2(0, size));
    for (int i = 0; i < 4; i++) s.left[i] = 0;
    return s;
}

// The recipes of a dx x dy puzzle over an image of iw x ih pixels, cut as
// the puzzle cuts them: distorted grid, then knobs on the vertical inner
// edges, then on the horizontal ones. Element y * dx + x is tile (x, y).
inline std::vector<PieceFrameSetup> PuzzleSetups(int dx, int dy, int iw, int ih, unsigned seed,
                                                 int distortion) {
    my_srand(seed);
    Grid g(dx + 1, dy + 1);
    g.Init(iw, ih);
    g.Randomize(distortion);
    std::vector<PieceFrameSetup> pfs(dx * dy);
    for (int x = 0; x < dx; x++)
        for (int y = 0; y < dy; y++) {
            PieceFrameSetup& s = pfs[y * dx + x];
            s.Init(g.P(x, y), g.P(x + 1, y), g.P(x + 1, y + 1), g.P(x, y + 1));
            for (int i = 0; i < 4; i++) s.left[i] = 0;
        }
    for (int x = 0; x < dx - 1; x++)
        for (int y = 0; y < dy; y++) {
            int r = my_rand();
            Real f = (r % 100) / 250.0 + 0.3;
            int d = my_rand() % 2;
            pfs[y * dx + x].SetPin(1, d, f);
            pfs[y * dx + x + 1].SetPin(3, 1 - d, 1.0 - f);
        }
    for (int y = 0; y < dy - 1; y++)
        for (int x = 0; x < dx; x++) {
            int r = my_rand();
            Real f = (r % 100) / 500.0 + 0.4;
            int d = my_rand() % 2;
            pfs[y * dx + x].SetPin(2, d, f);
            pfs[(y + 1) * dx + x].SetPin(0, 1 - d, 1.0 - f);
        }
    return pfs;
}

// Window position of outline point i of a placed frame.
inline Vec2 WindowPoint(RotatedFrame& f, int i) { return f.GetPos() + f.GetTPolyLine()[i]; }

// Image position of outline point i.
inline Vec2 ImagePoint(PieceFrame& f, int i) { return f.Center() + f.GetPolyLine()[i]; }

// Whether point j of a's outline and point i of b's are the same image point.
inline bool SameImagePoint(PieceFrame& a, int j, PieceFrame& b, int i) {
    return SamePoint(ImagePoint(a, j), ImagePoint(b, i));
}

// The x positions where the closed polygon crosses the line at height y,
// sorted. Each edge is evaluated from its lower end, so an edge walked
// twice in opposite directions gives the same crossing twice.
inline std::vector<double> Crossings(const std::vector<Vec2>& poly, double y) {
    std::vector<double> xs;
    size_t n = poly.size();
    for (size_t k = 0; k < n; k++) {
        Vec2 a = poly[k], b = poly[(k + 1) % n];
        if ((a.y_val > y) == (b.y_val > y)) continue;
        if (b.y_val < a.y_val || (b.y_val == a.y_val && b.x_val < a.x_val)) std::swap(a, b);
        xs.push_back(a.x_val + (b.x_val - a.x_val) * (y - a.y_val) / (b.y_val - a.y_val));
    }
    std::sort(xs.begin(), xs.end());
    return xs;
}

inline std::vector<Vec2> ImagePolygon(PieceFrame& f) {
    std::vector<Vec2> r;
    for (int i = 0; i < f.GetPolyLine().Len(); i++) r.push_back(ImagePoint(f, i));
    return r;
}

// Area filled by the even-odd rule, integrated over horizontal lines.
inline double EvenOddArea(const std::vector<Vec2>& poly, double y0, double y1, double step) {
    double area = 0;
    for (double y = y0 + step / 2; y < y1; y += step) {
        std::vector<double> xs = Crossings(poly, y);
        for (size_t k = 0; k + 1 < xs.size(); k += 2) area += (xs[k + 1] - xs[k]) * step;
    }
    return area;
}

// Number of pixel centres of a w x h picture outside the even-odd fill.
inline int UncoveredPixels(const std::vector<Vec2>& poly, int w, int h) {
    int missing = 0;
    for (int py = 0; py < h; py++) {
        std::vector<double> xs = Crossings(poly, py + 0.5);
        for (int px = 0; px < w; px++) {
            double x = px + 0.5;
            size_t left = std::lower_bound(xs.begin(), xs.end(), x) - xs.begin();
            if (left % 2 == 0) missing++;
        }
    }
    return missing;
}

// Signed shoelace area; positive for an outline running clockwise on the
// y-down screen.
inline double SignedArea(const std::vector<Vec2>& poly) {
    double a = 0;
    for (size_t k = 0; k < poly.size(); k++) {
        const Vec2& p = poly[k];
        const Vec2& q = poly[(k + 1) % poly.size()];
        a += p.x_val * q.y_val - q.x_val * p.y_val;
    }
    return a / 2;
}

}  // namespace tessel_test

#endif
