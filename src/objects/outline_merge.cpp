#include "objects/outline_merge.h"

#include <algorithm>
#include <cmath>
#include <vector>

int SamePoint(const Vec2& a, const Vec2& b) {
    return std::fabs(a.x_val - b.x_val) < 1e-10 && std::fabs(a.y_val - b.y_val) < 1e-10;
}

// Numbers the points of an outline so that equal points get equal numbers:
// in the order of x, then y, each point takes the number of the nearest
// earlier point that is the same, else the next new number.
static std::vector<int> PointIds(const Vec2List& l) {
    struct Entry {
        Real x, y;
        int i;
    };
    int n = l.Len();
    std::vector<Entry> order(n);
    for (int i = 0; i < n; i++) order[i] = {l[i].x_val, l[i].y_val, i};
    // Points with equal x and y are the same point; their order among
    // themselves does not change any number.
    auto before = [](const Entry& a, const Entry& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); };
    Real x0 = HUGE_VAL, x1 = -HUGE_VAL;
    for (const Entry& e : order) {
        x0 = std::min(x0, e.x);
        x1 = std::max(x1, e.x);
    }
    Real scale = n / (x1 - x0);
    bool finite = std::isfinite(scale) && scale > 0;
    for (int i = 0; i < n && finite; i++) finite = std::isfinite(order[i].x) && std::isfinite(order[i].y);
    if (!finite) {
        std::sort(order.begin(), order.end(), before);
    } else {
        // Bucket sort: the bucket number only grows with x (rounding keeps
        // the order), so sorting each bucket sorts the whole.
        auto bucket = [&](const Entry& e) { return std::min(n - 1, (int)((e.x - x0) * scale)); };
        std::vector<int> start(n + 1, 0);
        for (const Entry& e : order) start[bucket(e) + 1]++;
        for (int b = 0; b < n; b++) start[b + 1] += start[b];
        std::vector<Entry> sorted(n);
        std::vector<int> fill(start.begin(), start.end() - 1);
        for (const Entry& e : order) sorted[fill[bucket(e)]++] = e;
        for (int b = 0; b < n; b++) std::sort(sorted.begin() + start[b], sorted.begin() + start[b + 1], before);
        order.swap(sorted);
    }
    std::vector<int> id(n, -1);
    int next = 0;
    for (int k = 0; k < n; k++) {
        const Entry& e = order[k];
        for (int m = k - 1; m >= 0 && e.x - order[m].x < 1e-10; m--)
            if (SamePoint(Vec2(e.x, e.y), Vec2(order[m].x, order[m].y))) {
                id[e.i] = id[order[m].i];
                break;
            }
        if (id[e.i] < 0) id[e.i] = next++;
    }
    return id;
}

void RemoveSpikes(Vec2List* vl) {
    for (int k = 0; k < vl->Len() - 2; k++) {
        while (k + 2 < vl->Len() && SamePoint((*vl)[k + 2], (*vl)[k])) {
            vl->DelRange(k, k + 2, &k);
            if (k > 0) k--;
        }
    }
}

// Removes every detour that comes straight back (a point, another one, the
// first again), also where it runs across the end of the list.
static void CollapseSpikes(Vec2List* vl) {
    std::vector<Vec2> st;
    st.reserve(vl->Len());
    for (int k = 0; k < vl->Len(); k++) {
        const Vec2& p = (*vl)[k];
        if (st.size() >= 2 && SamePoint(st[st.size() - 2], p))
            st.pop_back();
        else
            st.push_back(p);
    }
    size_t first = 0;
    while (st.size() - first >= 4) {
        size_t n = st.size();
        if (SamePoint(st[n - 2], st[first])) {
            st.resize(n - 2);
        } else if (SamePoint(st[n - 1], st[first + 1])) {
            st.pop_back();
            first++;
        } else {
            break;
        }
    }
    if ((int)(st.size() - first) == vl->Len()) return;
    for (size_t k = first; k < st.size(); k++) (*vl)[(int)(k - first)] = st[k];
    vl->Truncate((int)(st.size() - first));
}

namespace {

// The points of an outline that occur more than once, numbered as
// PointIds numbers them (in the order of their smallest point, x then y),
// and where they occur. Points that occur once are never part of a wall
// nor common to its loops, so they are left out.
struct Repeats {
    int n = 0;             // length of the outline
    std::vector<int> pos;  // places holding a repeated point, ascending
    std::vector<int> cls;  // the number of the point at each of them
    int ids = 0;           // how many repeated points
    std::vector<int> first, places;  // places of point u: places[first[u]] ... places[first[u + 1] - 1]
    std::vector<Vec2> members;       // the points at pos, for the next search

    int Count(int u) const { return first[u + 1] - first[u]; }
    const int* Begin(int u) const { return places.data() + first[u]; }
    const int* End(int u) const { return places.data() + first[u + 1]; }
    // The number of the point at place k, or -1 when it occurs once.
    int IdAt(int k) const {
        auto it = std::lower_bound(pos.begin(), pos.end(), k);
        return it != pos.end() && *it == k ? cls[it - pos.begin()] : -1;
    }
    // The first place of the edge from point u to point v, or -1.
    int Edge(int u, int v) const {
        for (const int* k = Begin(u); k != End(u); ++k)
            if (IdAt((*k + 1) % n) == v) return *k;
        return -1;
    }
    // How many repeated places lie in from ... to - 1.
    int PlacesIn(int from, int to) const {
        return (int)(std::lower_bound(pos.begin(), pos.end(), to) - std::lower_bound(pos.begin(), pos.end(), from));
    }
};

// The places of l whose point is the same as one of cand (sorted by x).
std::vector<int> PlacesOf(const Vec2List& l, const std::vector<Vec2>& cand) {
    std::vector<int> found;
    if (cand.empty()) return found;
    const int m = (int)cand.size();
    Real x0 = cand.front().x_val, x1 = cand.back().x_val;
    Real y0 = HUGE_VAL, y1 = -HUGE_VAL;
    for (const Vec2& c : cand) {
        y0 = std::min(y0, c.y_val);
        y1 = std::max(y1, c.y_val);
    }
    // Buckets over x: a point looks at the candidates from the bucket of
    // x - 1e-10 on (the bucket number only grows with x).
    Real scale = m / (x1 - x0);
    bool buckets = std::isfinite(scale) && scale > 0 && std::isfinite(x0) && std::isfinite(x1);
    std::vector<int> start;
    auto bucket = [&](Real x) {
        Real b = (x - x0) * scale;
        return b <= 0 ? 0 : (b >= m - 1 ? m - 1 : (int)b);
    };
    if (buckets) {
        start.assign(m + 1, m);
        for (int k = m - 1; k >= 0; k--) start[bucket(cand[k].x_val)] = k;
        for (int b = m - 1; b >= 0; b--) start[b] = std::min(start[b], start[b + 1]);
    }
    const Real eps = 1e-9;
    for (int k = 0; k < l.Len(); k++) {
        const Vec2& p = l[k];
        if (!(p.x_val > x0 - eps && p.x_val < x1 + eps && p.y_val > y0 - eps && p.y_val < y1 + eps)) continue;
        int c = buckets ? start[bucket(p.x_val - 1e-10)]
                        : (int)(std::partition_point(cand.begin(), cand.end(),
                                                     [&p](const Vec2& e) { return p.x_val - e.x_val >= 1e-10; }) -
                                cand.begin());
        for (; c < m && cand[c].x_val - p.x_val < 1e-10; c++)
            if (SamePoint(cand[c], p)) {
                found.push_back(k);
                break;
            }
    }
    return found;
}

// The repeated points of l among the points at the places at (ascending):
// numbered the way PointIds numbers them among themselves.
Repeats RepeatsAt(const Vec2List& l, const std::vector<int>& at) {
    Repeats r;
    r.n = l.Len();
    const int m = (int)at.size();
    std::vector<int> order(m), id(m, -1);
    for (int k = 0; k < m; k++) order[k] = k;
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const Vec2 &p = l[at[a]], &q = l[at[b]];
        return p.x_val < q.x_val || (p.x_val == q.x_val && p.y_val < q.y_val);
    });
    int next = 0;
    for (int k = 0; k < m; k++) {
        const Vec2& e = l[at[order[k]]];
        for (int j = k - 1; j >= 0 && e.x_val - l[at[order[j]]].x_val < 1e-10; j--)
            if (SamePoint(e, l[at[order[j]]])) {
                id[order[k]] = id[order[j]];
                break;
            }
        if (id[order[k]] < 0) id[order[k]] = next++;
    }
    std::vector<int> count(next, 0), rank(next, -1);
    for (int k = 0; k < m; k++) count[id[k]]++;
    // Numbers in the order of first appearance among the sorted points.
    for (int k = 0; k < m; k++) {
        int u = id[order[k]];
        if (count[u] > 1 && rank[u] < 0) rank[u] = r.ids++;
    }
    for (int k = 0; k < m; k++)
        if (rank[id[k]] >= 0) {
            r.pos.push_back(at[k]);
            r.cls.push_back(rank[id[k]]);
            r.members.push_back(l[at[k]]);
        }
    r.first.assign(r.ids + 1, 0);
    r.places.resize(r.pos.size());
    for (int u : r.cls) r.first[u + 1]++;
    for (int u = 0; u < r.ids; u++) r.first[u + 1] += r.first[u];
    std::vector<int> fill(r.first.begin(), r.first.end() - 1);
    for (size_t k = 0; k < r.pos.size(); k++) r.places[fill[r.cls[k]]++] = r.pos[k];
    return r;
}

// The repeated points of l, found among the candidates cand.
Repeats FindRepeats(const Vec2List& l, std::vector<Vec2> cand) {
    // A point that is not finite is the same as no point.
    cand.erase(std::remove_if(cand.begin(), cand.end(),
                              [](const Vec2& c) { return !std::isfinite(c.x_val) || !std::isfinite(c.y_val); }),
               cand.end());
    std::sort(cand.begin(), cand.end(), [](const Vec2& a, const Vec2& b) { return a.x_val < b.x_val; });
    return RepeatsAt(l, PlacesOf(l, cand));
}

// The repeated points of l, found by numbering all of its points.
Repeats FindAllRepeats(const Vec2List& l) {
    std::vector<int> id = PointIds(l);
    std::vector<int> count(l.Len(), 0), at;
    for (int k = 0; k < l.Len(); k++) count[id[k]]++;
    for (int k = 0; k < l.Len(); k++)
        if (count[id[k]] > 1) at.push_back(k);
    return RepeatsAt(l, at);
}

}  // namespace

// The wall a, b (edge a -> a + 1 walked back as b -> b + 1, a < b) splits
// the outline into loop one, the places a + 1 ... b - 1, and loop two,
// b + 1 round to a - 1. Finds the point with the smallest number that lies
// on both: *x is a place of it in loop one and *y one in loop two. Answers
// false when the loops share no point. next_of_bridge: the wall a - 1, b + 1
// was just found to share no point (it links a hole).
static bool FindCommonPoint(const Repeats& pp, int a, int b, bool next_of_bridge, int* x, int* y) {
    // Point w is common when it has a place inside (a, b) and one outside [a, b].
    auto common = [&](int w) {
        const int* at = pp.Begin(w);
        const int* end = pp.End(w);
        int out = at[0] < a ? at[0] : (end[-1] > b ? end[-1] : -1);
        if (out < 0) return false;
        const int* in = std::upper_bound(at, end, a);
        if (in == end || *in >= b) return false;
        *x = *in;
        *y = out;
        return true;
    };
    if (next_of_bridge) {
        // Loop two has gained the places a - 1 and b + 1, and only the point
        // at b + 1 (the point at a) is new to it.
        int u = pp.IdAt(a);
        return u >= 0 && pp.Count(u) > 1 && common(u);
    }
    const int in1 = pp.PlacesIn(a + 1, b), in2 = (int)pp.pos.size() - pp.PlacesIn(a, b + 1);
    if (pp.ids * 4 <= std::min(in1, in2)) {
        // Few points repeat: try each (a binary search apiece).
        for (int w = 0; w < pp.ids; w++)
            if (common(w)) return true;
        return false;
    }
    // The same answer, found from the repeated places of the loop with fewer.
    int best = pp.ids;
    if (in1 <= in2) {
        auto lo = std::lower_bound(pp.pos.begin(), pp.pos.end(), a + 1);
        auto hi = std::lower_bound(pp.pos.begin(), pp.pos.end(), b);
        for (auto it = lo; it != hi; ++it) {
            int w = pp.cls[it - pp.pos.begin()];
            if (w < best && (*pp.Begin(w) < a || pp.End(w)[-1] > b)) best = w;
        }
    } else {
        for (size_t k = 0; k < pp.pos.size(); k++) {
            if (pp.pos[k] >= a && pp.pos[k] <= b) continue;
            int w = pp.cls[k];
            if (w >= best) continue;
            const int* in = std::upper_bound(pp.Begin(w), pp.End(w), a);
            if (in != pp.End(w) && *in < b) best = w;
        }
    }
    return best < pp.ids && common(best);
}

// Drops the wall a, b and joins its two loops at their common point (places
// x in loop one, y in loop two): loop two from its start to the common
// point, all of loop one from there round to the common point again, then
// the rest of loop two.
static void JoinLoopsAt(Vec2List* vl, int a, int b, int x, int y) {
    int n = vl->Len();
    int len1 = b - a - 1, len2 = n - 2 - len1;
    std::vector<Vec2> out;
    out.reserve(n);
    for (int k = 0; k < len2; k++) {
        int i2 = (b + 1 + k) % n;
        out.push_back((*vl)[i2]);
        if (i2 == y)
            for (int m = 1; m <= len1; m++) out.push_back((*vl)[a + 1 + ((x - a - 1) + m) % len1]);
    }
    for (int k = 0; k < (int)out.size(); k++) (*vl)[k] = out[k];
    vl->Truncate((int)out.size());
}

// Removes the first wall, in the order of the outline, whose loops share a
// point; answers whether there was one. Only places of repeated points can
// start a wall.
static bool RemoveOneWall(Vec2List* vl, const Repeats& pp) {
    int n = vl->Len();
    int bridge_a = -2, bridge_b = -2;  // the last wall found to link a hole
    for (size_t k = 0; k < pp.pos.size(); k++) {
        int a = pp.pos[k];
        int u = pp.cls[k], v = pp.IdAt((a + 1) % n);
        if (v < 0 || u == v) continue;
        int b = pp.Edge(v, u);
        if (b < a) continue;
        int x, y;
        if (!FindCommonPoint(pp, a, b, a == bridge_a + 1 && b == bridge_b - 1, &x, &y)) {
            bridge_a = a;
            bridge_b = b;
            continue;
        }
        JoinLoopsAt(vl, a, b, x, y);
        return true;
    }
    return false;
}

// The wall search, looking only at the places of the points cand (every
// point that may repeat), or at all places when cand is null.
static void RemoveWallsFrom(Vec2List* vl, const std::vector<Vec2>* cand, RepeatedPoints* rep) {
    CollapseSpikes(vl);
    Repeats pp = cand ? FindRepeats(*vl, *cand) : FindAllRepeats(*vl);
    // Joining loops and removing spikes only ever drop places, so the
    // points found to repeat are all that can repeat after a pass.
    while (vl->Len() >= 4 && pp.ids > 0 && RemoveOneWall(vl, pp)) {
        CollapseSpikes(vl);
        pp = FindRepeats(*vl, pp.members);
    }
    if (rep) {
        rep->known = true;
        rep->points = pp.members;
    }
}

void RemoveWalls(Vec2List* vl, RepeatedPoints* rep) {
    RemoveWallsFrom(vl, rep && rep->known ? &rep->points : nullptr, rep);
}

bool RepeatedPoints::Describes(const Vec2List& l) const {
    if (!known || l.Len() != len) return false;
    Vec2 a, b;
    l.GetExtent(&a, &b);
    return a.x_val == tl.x_val && a.y_val == tl.y_val && b.x_val == br.x_val && b.y_val == br.y_val;
}

void RepeatedPoints::Taken(int len_in, const Vec2& tl_in, const Vec2& br_in) {
    len = len_in;
    tl = tl_in;
    br = br_in;
}

void RepeatedPoints::Shift(const Vec2& d) {
    for (Vec2& p : points) p += d;
    tl += d;
    br += d;
}

// RemoveSpikes for an outline that had no spike before points were put in
// after index at: only the stretch around the new points can hold one.
static void RemoveSpikesNear(Vec2List* vl, int at, int count) {
    int end = at + count + 2;  // the last k whose spike may touch the new points
    for (int k = std::max(0, at - 2); k <= end && k < vl->Len() - 2; k++) {
        while (k + 2 < vl->Len() && SamePoint((*vl)[k + 2], (*vl)[k])) {
            vl->DelRange(k, k + 2, &k);
            end -= 2;
            if (k > 0) k--;
        }
    }
}

// Whether a point of the stretch from..to (indices of l) occurs twice in
// the outline. Only then can the merge have made a wall, or joined the
// loops of an old one.
static bool StretchRepeats(const Vec2List& l, int from, int to) {
    from = std::max(0, from);
    to = std::min(l.Len() - 1, to);
    if (from > to) return false;
    std::vector<Vec2> pts;
    Real x0 = HUGE_VAL, x1 = -HUGE_VAL, y0 = HUGE_VAL, y1 = -HUGE_VAL;
    for (int k = from; k <= to; k++) {
        const Vec2& p = l[k];
        if (!std::isfinite(p.x_val) || !std::isfinite(p.y_val)) return true;  // the full clean-up judges
        pts.push_back(p);
        x0 = std::min(x0, p.x_val);
        x1 = std::max(x1, p.x_val);
        y0 = std::min(y0, p.y_val);
        y1 = std::max(y1, p.y_val);
    }
    std::sort(pts.begin(), pts.end(), [](const Vec2& a, const Vec2& b) { return a.x_val < b.x_val; });
    const Real eps = 1e-9;
    size_t pairs = 0;
    for (int k = 0; k < l.Len(); k++) {
        const Vec2& p = l[k];
        if (!(p.x_val > x0 - eps && p.x_val < x1 + eps && p.y_val > y0 - eps && p.y_val < y1 + eps)) continue;
        auto it = std::partition_point(pts.begin(), pts.end(),
                                       [&p](const Vec2& e) { return p.x_val - e.x_val >= 1e-10; });
        for (; it != pts.end() && it->x_val - p.x_val < 1e-10; ++it)
            if (SamePoint(*it, p) && ++pairs > pts.size()) return true;
    }
    return false;
}

bool CleanUpAfterInsert(Vec2List* vl, int at, int count, RepeatedPoints* rep) {
    const int before = vl->Len();
    RemoveSpikesNear(vl, at, count);
    const int n = vl->Len();
    const int removed = before - n;
    bool full = n < 8 || StretchRepeats(*vl, at - 2 - removed, at + count + 2);
    if (!full && (SamePoint((*vl)[n - 2], (*vl)[0]) || SamePoint((*vl)[n - 1], (*vl)[1]))) full = true;
    if (full) RemoveWalls(vl, rep);
    return full;
}
