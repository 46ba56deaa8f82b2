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

// Where each point of an outline occurs, the points numbered by PointIds:
// places[first[u]] ... places[first[u + 1] - 1] are the indices of point u,
// ascending.
struct PointPlaces {
    std::vector<int> id;
    int ids = 0;  // how many different points
    std::vector<int> first, places;
    // The points that occur more than once, by number. A wall needs one:
    // its two edges pass through the same two points.
    std::vector<int> repeated;

    explicit PointPlaces(const Vec2List& l) : id(PointIds(l)) {
        int n = l.Len();
        for (int k = 0; k < n; k++) ids = std::max(ids, id[k] + 1);
        first.assign(ids + 1, 0);
        places.resize(n);
        for (int k = 0; k < n; k++) first[id[k] + 1]++;
        for (int u = 0; u < ids; u++) first[u + 1] += first[u];
        std::vector<int> fill(first.begin(), first.end() - 1);
        for (int k = 0; k < n; k++) places[fill[id[k]]++] = k;
        for (int u = 0; u < ids; u++)
            if (Count(u) > 1) repeated.push_back(u);
    }
    int Count(int u) const { return first[u + 1] - first[u]; }
    const int* Begin(int u) const { return places.data() + first[u]; }
    const int* End(int u) const { return places.data() + first[u + 1]; }
    // The first place of the edge from point u to point v, or -1.
    int Edge(int u, int v) const {
        int n = (int)id.size();
        for (const int* k = Begin(u); k != End(u); ++k)
            if (id[(*k + 1) % n] == v) return *k;
        return -1;
    }
};

}  // namespace

// The wall a, b (edge a -> a + 1 walked back as b -> b + 1, a < b) splits
// the outline into loop one, the places a + 1 ... b - 1, and loop two,
// b + 1 round to a - 1. Finds the point with the smallest number that lies
// on both: *x is a place of it in loop one and *y one in loop two. Answers
// false when the loops share no point. next_of_bridge: the wall a - 1, b + 1
// was just found to share no point (it links a hole).
static bool FindCommonPoint(const PointPlaces& pp, int a, int b, bool next_of_bridge, int* x, int* y) {
    int n = (int)pp.id.size();
    int len1 = b - a - 1, len2 = n - 2 - len1;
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
        int u = pp.id[a];
        return pp.Count(u) > 1 && common(u);
    }
    if ((int)pp.repeated.size() * 4 <= std::min(len1, len2)) {
        // Few points repeat: try each (a binary search apiece).
        for (int w : pp.repeated)
            if (common(w)) return true;
        return false;
    }
    // The same answer, found from the places of the shorter loop.
    int best = pp.ids;
    if (len1 <= len2) {
        for (int p = a + 1; p < b; p++) {
            int w = pp.id[p];
            if (w < best && (*pp.Begin(w) < a || pp.End(w)[-1] > b)) best = w;
        }
    } else {
        for (int k = 0; k < len2; k++) {
            int w = pp.id[(b + 1 + k) % n];
            if (w >= best || pp.Count(w) < 2) continue;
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
// point; answers whether there was one.
static bool RemoveOneWall(Vec2List* vl, const PointPlaces& pp) {
    int n = vl->Len();
    int bridge_a = -2, bridge_b = -2;  // the last wall found to link a hole
    for (int a = 0; a < n; a++) {
        int u = pp.id[a], v = pp.id[(a + 1) % n];
        if (u == v) continue;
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

void RemoveWalls(Vec2List* vl) {
    CollapseSpikes(vl);
    while (vl->Len() >= 4) {
        PointPlaces pp(*vl);
        if (pp.repeated.empty() || !RemoveOneWall(vl, pp)) return;
        CollapseSpikes(vl);
    }
}
