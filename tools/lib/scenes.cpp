/*
 * Draws two pictures by formula, a valley and a rose window, and packs them as the bundled files.
 * Render asks a scene's At for the colour of each pixel, and Put clamps and stores it. At depends
 * only on the position and on what the constructor prepared, so pixels can be computed in any
 * order. What looks random comes from Hash with fixed seeds and repeats on each run.
 * BundledPictures joins the faces, reduces them for the GIF files and keeps full colour for the
 * PNG.
 */
#include "scenes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/fatal.h"
#include "photo_writer.h"
#include "puzzle_file.h"
#include "quantize.h"

namespace gifw {

namespace {

// Channels run from 0 to 255 but may leave that range while colours are added and scaled; Put
// brings them back.
struct Rgb {
    double r, g, b;
};

// t is clamped, so callers may pass weights below 0 or above 1 and get a or b itself.
Rgb Mix(const Rgb& a, const Rgb& b, double t) {
    t = std::min(1.0, std::max(0.0, t));
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb Scale(const Rgb& a, double k) { return {a.r * k, a.g * k, a.b * k}; }
Rgb Add(const Rgb& a, const Rgb& b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }

// Eased step from 0 at e0 to 1 at e1, flat at both ends. Smooth(26, 30, 27) has t = 0.25 and gives
// 0.15625. The two edges must differ.
double Smooth(double e0, double e1, double x) {
    double t = std::min(1.0, std::max(0.0, (x - e0) / (e1 - e0)));
    return t * t * (3 - 2 * t);
}

// Unsigned arithmetic wraps by definition, so negative coordinates and large products are fine
// here.
uint32_t Hash(int x, int y, int seed) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
                 static_cast<uint32_t>(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// Keeps 24 bits and divides by 2 to the 24th: the result can be 0 but never reaches 1.
double Rand01(int x, int y, int seed) { return (Hash(x, y, seed) & 0xffffff) / 16777216.0; }

// Blends random values at the four surrounding grid points. Neighbouring cells share their corner
// values, so there are no seams. floor rather than a plain cast keeps this true for negative
// coordinates.
double Noise(double x, double y, int seed) {
    int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
    double fx = x - xi, fy = y - yi;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    double a = Rand01(xi, yi, seed), b = Rand01(xi + 1, yi, seed);
    double c = Rand01(xi, yi + 1, seed), d = Rand01(xi + 1, yi + 1, seed);
    return (a + (b - a) * fx) * (1 - fy) + (c + (d - c) * fx) * fy;
}

// Adds layers of noise, each half as strong and about twice as fine as the one before. Dividing by
// the sum of the weights keeps the result between 0 and 1. octaves must be at least 1, or this
// divides zero by zero.
double Fbm(double x, double y, int seed, int octaves = 5) {
    double sum = 0, amp = 0.5, norm = 0;
    for (int i = 0; i < octaves; i++) {
        sum += amp * Noise(x, y, seed + 17 * i);
        norm += amp;
        amp *= 0.5;
        x *= 2.03;
        y *= 2.03;
    }
    return sum / norm;
}

// i counts pixels, not bytes. Clamping comes before the cast because converting a double outside
// the target's range is undefined.
void Put(std::vector<unsigned char>* rgb, size_t i, const Rgb& c) {
    (*rgb)[3 * i] = static_cast<unsigned char>(std::min(255.0, std::max(0.0, c.r)));
    (*rgb)[3 * i + 1] = static_cast<unsigned char>(std::min(255.0, std::max(0.0, c.g)));
    (*rgb)[3 * i + 2] = static_cast<unsigned char>(std::min(255.0, std::max(0.0, c.b)));
}

// ------------------------------------------------------------------ valley

class Valley {
public:
    // S is 1 at a width of 480. Lengths given in pixels are multiplied by it, so that details grow
    // with the picture.
    Valley(int w, int h) : W(w), H(h), S(w / 480.0) {
        // Conifers on both sides, nearer ones lower and larger.
        for (int i = 0; i < 16; i++) {
            Tree t;
            bool left = i % 2 == 0;
            double depth = Rand01(i, 1, 91);
            // Even trees stand between 0.01 and 0.21 of the width, odd ones between 0.79 and 0.99,
            // which leaves the middle open.
            t.x = left ? 0.01 + 0.2 * Rand01(i, 2, 91) : 0.79 + 0.2 * Rand01(i, 3, 91);
            t.base = Meadow(t.x) + 0.015 + 0.11 * depth;
            t.height = (0.09 + 0.13 * depth) * (0.8 + 0.4 * Rand01(i, 4, 91));
            // H / W turns a share of the height into a share of the width. At 480x640 a height of
            // 0.2 is 128 pixels and the width becomes 0.112, or about 54 pixels. DrawTree uses it
            // as the half width.
            t.width = t.height * 0.42 * H / W;
            trees.push_back(t);
        }
        // Trees with a lower foot are nearer and must be drawn later, over those behind them.
        std::sort(trees.begin(), trees.end(), [](const Tree& a, const Tree& b) { return a.base < b.base; });
    }

    // Layers from back to front: first the background chosen by height, then house, trees and
    // balloon. Each of these takes the colour so far and returns it unchanged where it covers
    // nothing, so their order decides what hides what.
    Rgb At(int x, int y) const {
        double u = (x + 0.5) / W, v = (y + 0.5) / H;
        Rgb c;
        if (v < kHorizon) {
            c = Above(u, v, x, y);
        } else if (v < Meadow(u)) {
            c = Lake(u, v, x, y);
        } else {
            c = Grass(u, v, x, y);
        }
        // The highest part of the house lies at v = 0.652, so this test only skips pixels it
        // cannot touch.
        if (v > kHorizon - 0.02) c = House(u, v, c);
        for (const Tree& t : trees) c = DrawTree(t, u, v, c);
        c = Balloon(x, y, c);
        return c;
    }

private:
    static constexpr double kHorizon = 0.50;
    int W, H;
    double S;
    struct Tree {
        double x, base, height, width;
    };
    std::vector<Tree> trees;

    // Ridge lines are answers in v, so a smaller value is a higher peak. Folding the noise around
    // 0.5 makes sharp crests where it crosses that value.
    double FarRidge(double u) const {
        double n = Fbm(u * 3.1, 0.5, 11, 5);
        double ridged = 1 - std::fabs(2 * n - 1);
        return 0.475 - 0.17 * ridged - 0.03 * std::sin(u * 5.0 + 0.7);
    }
    // Stays between 0.395 and 0.495, just above the horizon at 0.50.
    double MidRidge(double u) const { return 0.495 - 0.10 * Fbm(u * 5.3 + 9, 2.5, 23, 5); }
    // Stays between 0.62 and 0.715, always below the horizon, so a strip of lake remains at each
    // column.
    double Meadow(double u) const { return 0.655 + 0.035 * std::sin(u * 4.7 + 1.1) + 0.025 * Fbm(u * 6, 7, 5, 3); }

    Rgb Sky(double v, int x, int y) const {
        const Rgb top{22, 30, 92}, high{98, 62, 150}, low{236, 112, 112}, glow{255, 196, 112};
        double t = v / kHorizon;
        // Three blends joined at 0.45 and 0.82 of the way to the horizon; each divisor is the
        // length of its stretch. v = 0.3 gives t = 0.6, about 0.41 of the way from high to low.
        Rgb c = t < 0.45 ? Mix(top, high, t / 0.45) : t < 0.82 ? Mix(high, low, (t - 0.45) / 0.37)
                                                                : Mix(low, glow, (t - 0.82) / 0.18);
        // Faint veils of colour, and the first stars high up.
        double veil = Fbm(x / (60.0 * S), y / (22.0 * S), 33, 4) - 0.5;
        double high_up = 1 - Smooth(0.0, 0.25, v);
        c = Add(c, Scale(Rgb{40, 16, 30}, veil * (1 + 2 * high_up)));
        double star = Rand01(x, y, 35);
        // Stars are single pixels: about 1.6 percent of them at the top edge, 0.4 percent from v =
        // 0.25 down, where they are also fainter.
        if (star > 0.996 - 0.012 * high_up) {
            static const Rgb tints[] = {{255, 250, 230}, {200, 220, 255}, {255, 220, 170}, {230, 200, 255}};
            c = Mix(c, tints[Hash(x, y, 36) % 4], (0.5 + 0.5 * Rand01(x, y, 37)) * (0.3 + 0.7 * high_up));
        }
        // The sun and its glow.
        double sx = 0.66 * W, sy = 0.33 * H;
        // Dividing by S measures in units of a 480 pixel wide picture, so the sun's radius of 30
        // scales along.
        double d = std::hypot(x - sx, y - sy) / S;
        c = Add(c, Scale(Rgb{255, 150, 70}, 0.55 * std::exp(-d / 70.0)));
        // Pure disc up to 26 units, then a soft edge that reaches the sky colour at 30.
        if (d < 30) c = Mix(Rgb{255, 238, 180}, c, Smooth(26, 30, d));
        // Clouds lit from below by the low sun.
        double band = Smooth(0.04, 0.12, v) * (1 - Smooth(0.30, 0.40, v));
        double n = Fbm(x / (110.0 * S), y / (34.0 * S), 41, 5);
        double a = Smooth(0.52, 0.66, n) * band;
        if (a > 0) {
            double lit = Smooth(0.52, 0.75, Fbm(x / (110.0 * S), (y - 6 * S) / (34.0 * S), 41, 5));
            Rgb cloud = Mix(Rgb{255, 170, 160}, Rgb{120, 70, 128}, lit);
            c = Mix(c, cloud, a);
        }
        // A few birds.
        static const double birds[][2] = {{0.47, 0.16}, {0.53, 0.13}, {0.56, 0.19}, {0.61, 0.15}, {0.43, 0.21}};
        for (const auto& b : birds) {
            double dx = (x - b[0] * W) / S, dy = (y - b[1] * H) / S;
            // A flat V 14 units wide: the middle lies 1.5 units below the bird's point, the wing
            // tips about 1.65 above it.
            if (std::fabs(dx) < 7 && std::fabs(dy + 0.45 * std::fabs(dx) - 1.5) < 0.9) c = Rgb{40, 24, 50};
        }
        return c;
    }

    // Tests from far to near: above the far ridge is sky, above the middle ridge is rock, the rest
    // is forest. Lake calls this as well for the mirrored view.
    Rgb Above(double u, double v, int x, int y) const {
        double far = FarRidge(u), mid = MidRidge(u);
        if (v < far) return Sky(v, x, y);
        if (v < mid) {
            double depth = v - far;
            double shade = Fbm(x / (22.0 * S), y / (16.0 * S), 61, 5);
            Rgb rock = Mix(Rgb{156, 100, 152}, Rgb{96, 64, 122}, shade);
            // Relief lit from the right: the slope of a ridged height field,
            // strongest near the crest.
            auto height = [&](double px) {
                double n = Fbm(px / (38.0 * S), y / (26.0 * S), 63, 5);
                return 1 - std::fabs(2 * n - 1);
            };
            // A central difference over 3 units. Its sign picks one of the two blends below, since
            // the other then gets weight 0.
            double relief = (height(x + 1.5 * S) - height(x - 1.5 * S)) * 9;
            double crest = std::exp(-depth * 10);
            rock = Mix(rock, Rgb{230, 146, 150}, std::max(0.0, relief) * (0.4 + 0.6 * crest));
            rock = Mix(rock, Rgb{70, 46, 100}, std::max(0.0, -relief) * 0.6);
            // Snow on the high peaks.
            double snow = (0.335 - far) * 0.7 * (0.4 + shade);
            if (snow > 0 && depth < snow) rock = Mix(Rgb{255, 226, 232}, rock, Smooth(0.6, 1.0, depth / snow));
            return Mix(rock, Rgb{236, 150, 140}, 0.3 * Smooth(0.0, 0.12, depth));
        }
        double shade = Fbm(x / (5.0 * S), y / (9.0 * S), 71, 4);
        Rgb forest = Mix(Rgb{58, 50, 92}, Rgb{36, 40, 70}, shade);
        // A larger v is lower, so a positive slope means the crest falls to the right. The factor
        // 120 gives the full tint from a drop of about 0.0083.
        double slope = MidRidge(u + 0.004) - mid;
        if (slope > 0) forest = Mix(forest, Rgb{120, 72, 100}, std::min(1.0, slope * 120));
        return forest;
    }

    // The reflection is computed afresh by asking Above for the point mirrored at the horizon, v =
    // 0.6 giving 0.4, and no finished pixels are read. Ripples shift it sideways, by at most
    // 0.0018 of the width at the far shore and more toward the viewer.
    Rgb Lake(double u, double v, int x, int y) const {
        double depth = (v - kHorizon) / 0.2;
        double ripple = 0.006 * std::sin(y * 0.85 / S + 6 * Noise(x / (40.0 * S), y / (6.0 * S), 81)) * (0.3 + depth);
        double rv = 2 * kHorizon - v;
        // Above also takes pixel positions for its noise; the clamps keep the shifted ones inside
        // the picture.
        int rx = std::min(W - 1, std::max(0, static_cast<int>((u + ripple) * W)));
        int ry = std::max(0, static_cast<int>(rv * H));
        Rgb c = Above(u + ripple, rv, rx, ry);
        c = Mix(c, Rgb{30, 40, 90}, 0.25 + 0.35 * depth);
        // Glitter under the sun.
        double sun = std::fabs(u - 0.66);
        double n = Noise(x / (5.0 * S), y / (1.6 * S), 87);
        // The glittering strip widens toward the viewer, and its strength falls with the distance
        // from the sun's column.
        if (sun < 0.03 + 0.12 * depth && n > 0.72) c = Mix(c, Rgb{255, 225, 160}, (n - 0.72) * 3 * (1 - sun * 5));
        if (v < Meadow(u) && v > Meadow(u) - 0.006) c = Mix(c, Rgb{200, 170, 120}, 0.6);  // shore
        return c;
    }

    Rgb Grass(double u, double v, int x, int y) const {
        // 0 near the top of the meadow, 1 at the bottom edge. Where the meadow starts above 0.65
        // this is slightly negative, but the cell size and flower radius below stay positive.
        double near = (v - 0.65) / 0.35;
        double n = Fbm(x / (3.0 * S), y / (14.0 * S), 101, 3);
        Rgb c = Mix(Rgb{96, 150, 70}, Rgb{40, 118, 46}, near);
        c = Mix(c, Rgb{24, 80, 34}, n * 0.7);
        c = Add(c, Scale(Rgb{60, 30, 0}, 0.5 * (1 - near)));  // evening light
        // A sandy path from the house down to the front.
        double pc = 0.64 - (v - 0.74) * 0.95 + 0.035 * std::sin(v * 19);
        double pw = 0.006 + (v - 0.74) * 0.22;
        if (v > 0.745 && std::fabs(u - pc) < pw) {
            double edge = std::fabs(u - pc) / pw;
            Rgb sand = Mix(Rgb{226, 190, 136}, Rgb{180, 140, 96}, Noise(x / (2.0 * S), y / (2.0 * S), 111));
            return Mix(sand, c, Smooth(0.8, 1.0, edge));
        }
        // Flowers, larger and denser toward the front.
        double cell = (4 + 10 * near) * S;
        int cx = static_cast<int>(std::floor(x / cell)), cy = static_cast<int>(std::floor(y / cell));
        // A flower may reach over the border of its cell, so the eight neighbours are searched
        // too. Its radius stays smaller than a cell, so one ring is enough.
        for (int oy = -1; oy <= 1; oy++)
            for (int ox = -1; ox <= 1; ox++) {
                int gx = cx + ox, gy = cy + oy;
                // Chance of a flower per cell: 0.25 at the top of the meadow, up to 0.70 in front.
                if (Rand01(gx, gy, 121) > 0.25 + 0.45 * near) continue;
                double fx = (gx + Rand01(gx, gy, 122)) * cell, fy = (gy + Rand01(gx, gy, 123)) * cell;
                double r = (0.8 + 2.6 * near) * S * (0.7 + 0.6 * Rand01(gx, gy, 124));
                double d = std::hypot(x - fx, y - fy);
                if (d > r) continue;
                static const Rgb petals[] = {{230, 40, 50}, {250, 210, 40}, {250, 250, 240}, {170, 70, 200}, {250, 120, 30}, {60, 120, 230}};
                Rgb p = petals[Hash(gx, gy, 125) % 6];
                // The inner 35 percent is the yellow heart; the petals darken to 70 percent at the
                // rim. The first flower found wins where two overlap.
                return d < r * 0.35 ? Rgb{250, 220, 60} : Mix(p, Scale(p, 0.7), d / r);
            }
        return c;
    }

    // Parts are tested in order and the first hit returns: wall with windows and door, roof,
    // chimney. Sizes are shares of the picture, and the right half is brighter, toward the sun.
    Rgb House(double u, double v, const Rgb& c) const {
        const double hx = 0.64, base = 0.745, hw = 0.07, wall = 0.045, roof = 0.04;
        double du = u - hx;
        if (v <= base && v > base - wall && std::fabs(du) < hw) {
            Rgb w = du > 0 ? Rgb{236, 214, 190} : Rgb{196, 160, 150};
            double wy = base - wall * 0.62;
            if (std::fabs(v - wy) < wall * 0.2 && (std::fabs(du + 0.035) < 0.016 || std::fabs(du - 0.035) < 0.016)) {
                w = Rgb{255, 214, 110};
                if (std::fabs(v - wy) < wall * 0.025 || std::fabs(std::fabs(du) - 0.035) < 0.002) w = Rgb{90, 50, 40};
            }
            if (std::fabs(du) < 0.012 && v > base - wall * 0.55) w = Rgb{110, 60, 40};
            return w;
        }
        double top = base - wall;
        if (v <= top && v > top - roof) {
            // Half width of the roof: 0 at the ridge, growing to 0.082 at the eaves, 0.012 beyond
            // the wall.
            double reach = (hw + 0.012) * (v - (top - roof)) / roof;
            if (std::fabs(du) < reach) {
                Rgb r = du > 0 ? Rgb{200, 52, 44} : Rgb{140, 30, 36};
                // v - top is zero or negative here, so the remainder can be -1; comparing with 0
                // still gives alternating rows.
                if (static_cast<int>((v - top) / 0.006) % 2 == 0) r = Scale(r, 0.88);
                return r;
            }
        }
        // Checked after the roof, which hides the lower end: the chimney stops at v = 0.684, and
        // the roof already covers its outer side from about 0.6834.
        if (std::fabs(du - 0.04) < 0.008 && v <= top - roof * 0.4 && v > top - roof * 1.2) return Rgb{120, 70, 60};
        return c;
    }

    Rgb DrawTree(const Tree& t, double u, double v, const Rgb& c) const {
        double top = t.base - t.height;
        if (v < top || v > t.base + 0.012) return c;
        double du = u - t.x;
        if (v > t.base - t.height * 0.08) {
            if (std::fabs(du) < t.width * 0.07) return Mix(Rgb{90, 56, 34}, Rgb{60, 36, 24}, du > 0 ? 0 : 1);
            return c;
        }
        double f = (v - top) / (t.height * 0.92);
        double layers = 4.0;
        // Runs from 0 to 1 in each of the four tiers. Halfway down, the half width drops from
        // 0.625 to about 0.34 of t.width, which makes the jagged outline of branches.
        double saw = f * layers - std::floor(f * layers);
        double half = t.width * (0.25 + 0.75 * f) * (0.55 + 0.45 * saw);
        if (std::fabs(du) > half) return c;
        double side = du / half;
        Rgb dark{18, 60, 40}, light{70, 130, 60};
        Rgb g = Mix(dark, light, 0.5 + 0.5 * side - 0.3 * (1 - saw));
        return Add(g, Scale(Rgb{60, 30, 0}, side > 0.4 ? 0.4 : 0));
    }

    Rgb Balloon(int x, int y, const Rgb& c) const {
        const double cx = 0.27 * W, cy = 0.20 * H, rx = 46 * S, ry = 52 * S;
        double dx = (x - cx) / rx, dy = (y - cy) / ry;
        // Envelope: round above, narrowing to the mouth below.
        double narrow = dy > 0 ? 1 - 0.55 * dy * dy : 1;
        double e = dx * dx / (narrow * narrow) + dy * dy;
        // dy < 1 also stays clear of dy near 1.35, where narrow would reach zero.
        if (dy < 1.0 && e < 1) {
            static const Rgb stripes[] = {{230, 40, 50}, {250, 150, 30}, {250, 220, 50}, {60, 170, 80}, {40, 110, 220}, {150, 60, 190}};
            // Treats the position across the envelope as a longitude on a ball, so the twelve
            // stripes get narrower toward the sides.
            double lon = std::asin(std::max(-1.0, std::min(1.0, dx / narrow)));
            int k = static_cast<int>(std::floor((lon / 3.14159265 + 0.5) * 12));
            // At the left rim rounding can make k -1; adding 6 before the second remainder turns
            // that into stripe 5 and not a negative index.
            Rgb s = stripes[((k % 6) + 6) % 6];
            double light = 0.55 + 0.45 * std::cos(lon - 0.5) * std::sqrt(std::max(0.0, 1 - dy * dy * 0.6));
            return Scale(s, light);
        }
        // Ropes and basket.
        double by = cy + ry * 1.30, bw = 10 * S, bh = 9 * S;
        if (y > by && y < by + bh && std::fabs(x - cx) < bw)
            return static_cast<int>((y - by) / (3 * S)) % 2 ? Rgb{130, 80, 40} : Rgb{160, 104, 56};
        double mouth = cy + ry * 0.98;
        if (y > mouth && y < by) {
            // 0 at the mouth and 1 at the basket: the ropes close in from about 15 to 10 units off
            // the centre.
            double t = (y - mouth) / (by - mouth);
            double lx = cx - (rx * 0.33) * (1 - t) - bw * t, rxr = cx + (rx * 0.33) * (1 - t) + bw * t;
            if (std::fabs(x - lx) < 0.8 * S || std::fabs(x - rxr) < 0.8 * S) return Rgb{70, 50, 40};
        }
        return c;
    }
};

// -------------------------------------------------------------------- rose

class Rose {
public:
    // One seed in each of 9 x 12 cells, kept 15 percent away from the cell's borders. The panes
    // are thus irregular, yet no area is left without a seed.
    Rose(int w, int h) : W(w), H(h), S(w / 480.0) {
        int nx = 9, ny = 12;
        for (int j = 0; j < ny; j++)
            for (int i = 0; i < nx; i++)
                seeds.push_back({(i + 0.15 + 0.7 * Rand01(i, j, 201)) * W / nx, (j + 0.15 + 0.7 * Rand01(i, j, 202)) * H / ny,
                                 static_cast<int>(Hash(i, j, 203) % 6)});
    }

    Rgb At(int x, int y) const {
        const double frame = 16 * S;
        // Distance in pixels to the nearest picture border, which gives the stone frame the same
        // thickness on all four sides.
        double edge = std::min(std::min(x, W - 1 - x), std::min(y, H - 1 - y));
        if (edge < frame) {
            double n = Fbm(x / (6.0 * S), y / (6.0 * S), 301, 4);
            Rgb stone = Mix(Rgb{190, 176, 150}, Rgb{120, 108, 96}, n);
            if (edge > frame - 3 * S) stone = Scale(stone, 0.6);
            return stone;
        }
        // r is measured in radii of the rose, so the rings below have fixed borders such as 0.46,
        // while R, 192 pixels at a width of 480, turns them back into pixels.
        double cx = W * 0.5, cy = H * 0.46, R = W * 0.40;
        double dx = x - cx, dy = y - cy, r = std::hypot(dx, dy) / R;
        double glass_n = Fbm(x / (9.0 * S), y / (9.0 * S), 311, 4);
        const Rgb lead{28, 24, 30};
        if (r < 1.0) {
            double th = std::atan2(dy, dx);
            if (th < 0) th += 2 * 3.14159265358979;
            double px = std::hypot(dx, dy);  // pixels from the centre
            auto near_circle = [&](double rr) { return std::fabs(r - rr) * R < 2.2 * S; };
            if (near_circle(0.16) || near_circle(0.46) || near_circle(0.74) || near_circle(0.985)) return lead;
            Rgb c;
            int sectors = r < 0.46 ? 12 : 24;
            // Turns the outer ring by half a sector, so that its lead lines fall between those of
            // the rainbow ring.
            double offset = r > 0.74 ? 0.5 : 0.0;
            double pos = th / (2 * 3.14159265358979) * sectors + offset;
            double frac = pos - std::floor(pos);
            // With the offset pos can reach 24.5; the remainder joins that last piece to sector 0,
            // the other half of the same pane.
            int sector = static_cast<int>(std::floor(pos)) % sectors;
            // Distance to the nearest sector border along the arc, in pixels, so the lead keeps
            // its thickness at each radius. At r = 0.6 and a width of 480 a sector is about 30
            // pixels long, so frac = 0.05 is 1.5 pixels away and is lead.
            if (r >= 0.16 && std::min(frac, 1 - frac) * px * 2 * 3.14159265358979 / sectors < 2.0 * S) return lead;
            if (r < 0.16) {
                // A golden star at the centre.
                double star = 0.10 + 0.05 * std::cos(th * 8);
                c = r < star ? Rgb{255, 214, 80} : Rgb{200, 40, 50};
            } else if (r < 0.46) {
                // Petals: alternating ruby and sapphire with a bright heart.
                c = sector % 2 ? Rgb{190, 30, 60} : Rgb{40, 60, 190};
                double petal = std::fabs(frac - 0.5) * 2;
                if (petal < 0.35 && r > 0.24 && r < 0.38) c = sector % 2 ? Rgb{255, 150, 60} : Rgb{110, 200, 240};
            } else if (r < 0.74) {
                // The colours of the rainbow once around.
                double hue = (sector + 0.5) / 24.0;
                c = Hue(hue);
                if (r > 0.58 && r < 0.62) c = Scale(c, 0.75);
            } else {
                static const Rgb outer[] = {{40, 150, 90}, {230, 180, 40}, {120, 50, 170}};
                c = outer[sector % 3];
            }
            // Can rise above 1 near the centre; Put cuts off what gets too bright.
            double light = 0.72 + 0.45 * glass_n + 0.25 * (1 - r);
            return Scale(c, light);
        }
        // Around the rose: irregular panes in cool colours.
        double best = 1e18, second = 1e18;
        int kind = 0;
        for (const Seed& s : seeds) {
            double d = (x - s.x) * (x - s.x) + (y - s.y) * (y - s.y);
            if (d < best) {
                second = best;
                best = d;
                kind = s.kind;
            } else if (d < second) {
                second = d;
            }
        }
        if (std::sqrt(second) - std::sqrt(best) < 2.6 * S || std::fabs(r - 1.0) * R < 4 * S) return lead;
        static const Rgb panes[] = {{30, 90, 170}, {40, 140, 160}, {70, 50, 150}, {30, 120, 90}, {90, 160, 210}, {150, 190, 90}};
        double light = 0.7 + 0.5 * glass_n;
        return Scale(panes[kind], light);
    }

private:
    struct Seed {
        double x, y;
        int kind;
    };
    int W, H;
    double S;
    std::vector<Seed> seeds;

    // h runs once around the colour circle: 0 is red, one third green, two thirds blue. Channels
    // are lifted to at least 40, so red is 255, 40, 40.
    static Rgb Hue(double h) {
        double r = std::fabs(h * 6 - 3) - 1, g = 2 - std::fabs(h * 6 - 2), b = 2 - std::fabs(h * 6 - 4);
        auto cl = [](double v) { return 40 + 215 * std::min(1.0, std::max(0.0, v)); };
        return {cl(r), cl(g), cl(b)};
    }
};

// Scene needs a constructor taking width and height, and At(x, y) answering an Rgb.
template <class Scene>
std::vector<unsigned char> Render(int width, int height) {
    Scene scene(width, height);
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) Put(&rgb, static_cast<size_t>(y) * width + x, scene.At(x, y));
    return rgb;
}

Bytes Write(const Picture& pic, const PuzzleContent& content) {
    WriteOptions opt;
    std::string error;
    Bytes out;
    // PuzzleBlocks runs first because it fills the extensions that EncodeGif gets through opt. The
    // second call is skipped when the first fails, so error keeps the right message.
    if (!PuzzleBlocks(content, &opt.extensions, &error) || !EncodeGif(pic, opt, &out, &error)) {
        fatal(1, "cannot write a bundled picture: %s\n", error.c_str());
    }
    return out;
}

}  // namespace

std::vector<unsigned char> DrawValley(int width, int height) { return Render<Valley>(width, height); }
std::vector<unsigned char> DrawRose(int width, int height) { return Render<Rose>(width, height); }

std::vector<std::pair<std::string, Bytes>> BundledPictures() {
    const int w = 480, h = 640;
    std::vector<unsigned char> valley = DrawValley(w, h);
    std::vector<std::pair<std::string, Bytes>> files;

    PuzzleContent single;
    single.comment = "tessel: a valley at sunset";
    files.push_back({"tessel.gif", Write(Quantize(valley, w, h, 256, true), single)});

    std::vector<unsigned char> both = valley, rose = DrawRose(w, h);
    // Appending the rose's rows puts it below the valley, giving one picture of 480x1280.
    both.insert(both.end(), rose.begin(), rose.end());
    PuzzleContent twin;
    twin.comment = "tessel: a valley at sunset, with a rose window on the back";
    twin.options = "-w 4 -h 5";
    twin.face_width = w;
    twin.face_height = h;
    // Both faces are reduced in one call and so share a single palette of at most 256 colours.
    files.push_back({"tessel-double.gif", Write(Quantize(both, w, 2 * h, 256, true), twin)});

    // The same two faces in full colour.
    RgbPicture photo;
    photo.width = w;
    photo.height = 2 * h;
    photo.rgb = both;
    std::vector<std::pair<std::string, std::string>> texts;
    std::string error;
    Bytes png;
    // Only the comment changes; options and face size stay in twin, so the PNG carries the same
    // settings as the double-sided GIF.
    twin.comment = "tessel: a valley at sunset, with a rose window on the back, in full colour";
    if (!PuzzleTexts(twin, &texts, &error) || !EncodePng(photo, texts, &png, &error)) {
        fatal(1, "cannot write a bundled picture: %s\n", error.c_str());
    }
    files.push_back({"tessel-photo.png", png});
    return files;
}

}  // namespace gifw
