// Finishes small puzzles in orders and shapes taken from the input and
// aborts when the joined outline is not exactly the picture: one outline of
// all tiles, the right filled area, every pixel centre inside, and nothing
// left but the border points.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <vector>

#include "support/frame_fixture.h"
#include "base/settings.h"

using namespace tessel_test;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 10) return 0;
    size_t at = 0;
    auto next = [&]() -> unsigned { return at < size ? data[at++] : 0; };
    int w = 1 + next() % 6, h = 1 + next() % 5, distortion = next() % 100;
    unsigned seed = next();
    seed |= next() << 8;
    double dir = next() * 360.0 / 256;
    int page = next() & 1;
    int retries = next() % 3;
    int cell = 40 + next() % 60;
    unsigned straight = next();
    reset_settings();
    tile_size = cell;
    maxsnapretries = retries;
    std::vector<PieceFrameSetup> setups = PuzzleSetups(w, h, w * cell, h * cell, seed, distortion);
    // Some inner edges without a knob, chosen by the bits of one byte.
    for (int i = 0; i < w * h; i++) {
        int x = i % w;
        if (x + 1 < w && (straight >> (i % 8) & 1)) {
            setups[i].SetPin(1, 0, 0.0);
            setups[i + 1].SetPin(3, 0, 0.0);
        }
    }
    std::vector<std::unique_ptr<RotatedFrame>> tiles;
    std::vector<RotatedFrame*> slot(w * h, nullptr);
    for (const PieceFrameSetup& s : setups) {
        tiles.emplace_back(new RotatedFrame);
        RotatedFrame& f = *tiles.back();
        f.Init(s);
        if (page) f.FlipPage();
        f.SetDir(dir);
        f.SetPos(Vec2(400, 300) + RotatedFrame::Place(f.Center(), page, dir));
    }
    std::vector<int> order(w * h);
    std::iota(order.begin(), order.end(), 0);
    for (int i = w * h - 1; i > 0; i--) std::swap(order[i], order[next() % (i + 1)]);

    auto join = [&](RotatedFrame* pi, int depth) {
        int r = DropLikePuzzle(slot, pi, depth);
        if (r < 0) abort();
        return r;
    };
    for (int i : order) {
        slot[i] = tiles[i].get();
        join(slot[i], 0);
    }
    DropUntilNoJoin(slot, [&](RotatedFrame* f) { return join(f, 0); });
    RotatedFrame* last = nullptr;
    int left = 0;
    for (RotatedFrame* f : slot)
        if (f) {
            left++;
            last = f;
        }
    if (left != 1 || last->join_count != w * h) abort();
    std::vector<Vec2> poly = ImagePolygon(*last);
    double area = EvenOddArea(poly, -10, h * cell + 10, 0.5), want = double(w * h * cell * cell);
    if (std::fabs(area - want) > 0.005 * want) abort();
    if (UncoveredPixels(poly, w * cell, h * cell) != 0) abort();
    if (last->GetPolyLine().Len() != 2 * w + 2 * h) abort();
    return 0;
}
