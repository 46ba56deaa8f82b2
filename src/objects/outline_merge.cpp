#include "objects/outline_merge.h"

#include <algorithm>
#include <cmath>
#include <utility>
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
// first again), also where it runs across the end of the list. id, when
// given, holds a number per point and is kept in step.
static void CollapseSpikes(Vec2List* vl, std::vector<int>* id = nullptr) {
    std::vector<int> st;  // places of the points kept so far
    st.reserve(vl->Len());
    const Vec2List& l = *vl;
    for (int k = 0; k < l.Len(); k++) {
        if (st.size() >= 2 && SamePoint(l[st[st.size() - 2]], l[k]))
            st.pop_back();
        else
            st.push_back(k);
    }
    size_t first = 0;
    while (st.size() - first >= 4) {
        size_t n = st.size();
        if (SamePoint(l[st[n - 2]], l[st[first]])) {
            st.resize(n - 2);
        } else if (SamePoint(l[st[n - 1]], l[st[first + 1]])) {
            st.pop_back();
            first++;
        } else {
            break;
        }
    }
    const int kept = (int)(st.size() - first);
    if (kept == vl->Len()) return;
    // The kept places only grow, so the list can be packed in place.
    for (size_t k = first; k < st.size(); k++) {
        (*vl)[(int)(k - first)] = l[st[k]];
        if (id) (*id)[k - first] = (*id)[st[k]];
    }
    vl->Truncate(kept);
    if (id) id->resize(kept);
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

    explicit PointPlaces(std::vector<int> id_in) : id(std::move(id_in)) {
        int n = (int)id.size();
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
// the rest of loop two. The numbers of the points (id) follow them.
static void JoinLoopsAt(Vec2List* vl, std::vector<int>* id, int a, int b, int x, int y) {
    int n = vl->Len();
    int len1 = b - a - 1, len2 = n - 2 - len1;
    std::vector<int> from;  // the old place of each new one
    from.reserve(n);
    for (int k = 0; k < len2; k++) {
        int i2 = (b + 1 + k) % n;
        from.push_back(i2);
        if (i2 == y)
            for (int m = 1; m <= len1; m++) from.push_back(a + 1 + ((x - a - 1) + m) % len1);
    }
    std::vector<Vec2> out(from.size());
    std::vector<int> out_id(from.size());
    for (size_t k = 0; k < from.size(); k++) {
        out[k] = (*vl)[from[k]];
        out_id[k] = (*id)[from[k]];
    }
    for (int k = 0; k < (int)out.size(); k++) (*vl)[k] = out[k];
    vl->Truncate((int)out.size());
    id->swap(out_id);
}

// Removes the first wall, in the order of the outline, whose loops share a
// point; answers whether there was one. bridges gets the walls passed on
// the way: when there was none, every wall of the outline.
static bool RemoveOneWall(Vec2List* vl, const PointPlaces& pp, std::vector<int>* id, OutlineWalls* bridges) {
    bridges->clear();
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
            bridges->push_back({a, b});
            continue;
        }
        JoinLoopsAt(vl, id, a, b, x, y);
        return true;
    }
    return false;
}

// Whether the numbers id still order the repeated points by their smallest
// point, x then y, as PointIds would number them afresh. Points only went
// away, so the numbers still tell which places hold the same point; the
// order can only change where a point's smallest copy went and another
// point lies within 1e-10 of it in x.
static bool NumberingHolds(const Vec2List& l, const std::vector<int>& id) {
    int ids = 0;
    for (int u : id) ids = std::max(ids, u + 1);
    std::vector<int> count(ids, 0), low(ids, -1);  // low: the place of the smallest copy
    auto less = [&l](int p, int q) {
        return l[p].x_val < l[q].x_val || (l[p].x_val == l[q].x_val && l[p].y_val < l[q].y_val);
    };
    for (int k = 0; k < l.Len(); k++) {
        int u = id[k];
        count[u]++;
        if (low[u] < 0 || less(k, low[u])) low[u] = k;
    }
    int last = -1;
    for (int u = 0; u < ids; u++) {
        if (count[u] < 2) continue;
        if (last >= 0 && !less(last, low[u])) return false;
        last = low[u];
    }
    return true;
}

void RemoveWalls(Vec2List* vl) { RemoveWalls(vl, nullptr); }

bool RemoveWalls(Vec2List* vl, OutlineWalls* bridges) {
    OutlineWalls passed;
    if (!bridges) bridges = &passed;
    bridges->clear();
    CollapseSpikes(vl);
    if (vl->Len() < 4) return false;
    // The points are numbered once; each pass carries the numbers along
    // instead of sorting the outline again.
    std::vector<int> id = PointIds(*vl);
    while (vl->Len() >= 4) {
        PointPlaces pp(id);
        if (pp.repeated.empty()) {
            bridges->clear();  // no point twice: no wall
            return true;
        }
        if (!RemoveOneWall(vl, pp, &id, bridges)) return true;
        CollapseSpikes(vl, &id);
        if (!NumberingHolds(*vl, id)) id = PointIds(*vl);
    }
    return false;
}

// RemoveSpikes for an outline that had no spike before points were put in
// after index at: only the stretch around the new points can hold one. The
// points are packed toward the front as they are kept, the kept ones a
// stack whose top two and the next point are what RemoveSpikes compares;
// past the new points, once two points in a row stay, the rest of the list
// moves up in one go (or stays where it is when nothing went). The points
// before *lo and after *hi (indices before the removal) kept their order
// and moved together; with nothing removed *hi < *lo.
static void RemoveSpikesNear(Vec2List* vl, int at, int count, int* lo, int* hi) {
    Vec2List& l = *vl;
    const int n = l.Len();
    const int last = at + count + 4;  // beyond: the outline had no spike
    int w = std::max(0, at - 2), r = w, quiet = 0;
    *lo = n;
    *hi = -1;
    for (; r < n && !(r > last && quiet >= 2); r++) {
        l[w++] = l[r];
        bool went = false;
        while (w >= 3 && SamePoint(l[w - 1], l[w - 3])) {
            w -= 2;
            went = true;
            *lo = std::min(*lo, w);
            *hi = r;
        }
        quiet = went ? 0 : quiet + 1;
    }
    if (w == r) return;
    for (; r < n; r++) l[w++] = l[r];
    l.Truncate(w);
}

// The places of the points of the stretch from..to (indices of l) in the
// whole outline: places[k - from] lists, ascending, every index whose
// point is the same as point k (k itself included).
namespace {
// Some places of an outline, ascending, as a range.
struct PlaceRun {
    const int *b, *e;
    const int* begin() const { return b; }
    const int* end() const { return e; }
    size_t size() const { return e - b; }
    int front() const { return *b; }
    int back() const { return e[-1]; }
    int operator[](size_t k) const { return b[k]; }
};

// For each of some points, the places of the same point in the outline,
// kept in one array.
struct PointRuns {
    std::vector<int> first, list;  // the places of point m: list[first[m]] ... list[first[m + 1] - 1]
    PlaceRun Run(int m) const { return {list.data() + first[m], list.data() + first[m + 1]}; }
};

struct StretchPlaces {
    int from = 0, to = -1;
    bool finite = true;
    bool repeats = false;  // a point of the stretch occurs twice
    PointRuns places;
    PlaceRun Of(int k) const { return places.Run(k - from); }
};
}  // namespace

// The places of the points at the places pos: places->Run(m) lists,
// ascending, every index whose point is the same as point pos[m] (pos[m]
// itself included). Answers false when one of them is not a number.
static bool PlacesOf(const Vec2List& l, const std::vector<int>& pos, PointRuns* places, bool* repeats) {
    *repeats = false;
    places->first.assign(pos.size() + 1, 0);
    places->list.clear();
    if (pos.empty()) return true;
    struct Entry {
        Vec2 p;
        int m;
    };
    std::vector<Entry> pts;
    pts.reserve(pos.size());
    Real x0 = HUGE_VAL, x1 = -HUGE_VAL, y0 = HUGE_VAL, y1 = -HUGE_VAL;
    for (size_t m = 0; m < pos.size(); m++) {
        const Vec2& p = l[pos[m]];
        if (!std::isfinite(p.x_val) || !std::isfinite(p.y_val)) return false;
        pts.push_back({p, (int)m});
        x0 = std::min(x0, p.x_val);
        x1 = std::max(x1, p.x_val);
        y0 = std::min(y0, p.y_val);
        y1 = std::max(y1, p.y_val);
    }
    // By x, then y: tiles on a grid give many points the same x, and among
    // those the ones within 1e-10 in y are found by a binary search.
    std::sort(pts.begin(), pts.end(), [](const Entry& a, const Entry& b) {
        return a.p.x_val < b.p.x_val || (a.p.x_val == b.p.x_val && a.p.y_val < b.p.y_val);
    });
    const Real eps = 1e-9;
    std::vector<std::pair<int, int>> found;  // (m, place), places ascending
    for (int k = 0; k < l.Len(); k++) {
        const Vec2& p = l[k];
        if (!(p.x_val > x0 - eps && p.x_val < x1 + eps && p.y_val > y0 - eps && p.y_val < y1 + eps)) continue;
        auto group = std::partition_point(pts.begin(), pts.end(),
                                          [&p](const Entry& e) { return p.x_val - e.p.x_val >= 1e-10; });
        while (group != pts.end() && group->p.x_val - p.x_val < 1e-10) {
            const Real gx = group->p.x_val;
            auto end = std::partition_point(group, pts.end(), [gx](const Entry& e) { return e.p.x_val == gx; });
            auto it = std::partition_point(group, end,
                                           [&p](const Entry& e) { return p.y_val - e.p.y_val >= 1e-10; });
            for (; it != end && it->p.y_val - p.y_val < 1e-10; ++it)
                if (SamePoint(it->p, p)) found.push_back({it->m, k});
            group = end;
        }
    }
    // Counted by point, then placed: each run stays ascending.
    for (const auto& f : found) places->first[f.first + 1]++;
    for (size_t m = 0; m < pos.size(); m++) {
        if (places->first[m + 1] > 1) *repeats = true;
        places->first[m + 1] += places->first[m];
    }
    places->list.resize(found.size());
    std::vector<int> fill(places->first.begin(), places->first.end() - 1);
    for (const auto& f : found) places->list[fill[f.first]++] = f.second;
    return true;
}

static StretchPlaces PlacesOfStretch(const Vec2List& l, int from, int to) {
    StretchPlaces sp;
    sp.from = from = std::max(0, from);
    sp.to = to = std::min(l.Len() - 1, to);
    if (from > to) return sp;
    std::vector<int> pos;
    for (int k = from; k <= to; k++) pos.push_back(k);
    sp.finite = PlacesOf(l, pos, &sp.places, &sp.repeats);  // else the full clean-up judges
    return sp;
}

// Whether an edge with an end in the stretch is walked the other way too
// somewhere in the outline: the merge made a wall (or a spike).
static bool StretchMadeAWall(const Vec2List& l, const StretchPlaces& sp) {
    const int n = l.Len();
    for (int p = sp.from; p <= sp.to; p++) {
        const Vec2& here = l[p];
        const Vec2& before = l[(p + n - 1) % n];
        const Vec2& after = l[(p + 1) % n];
        for (int r : sp.Of(p)) {
            if (r == p) continue;
            // Edge p -> p + 1 walked back as r - 1 -> r, edge p - 1 -> p as
            // r -> r + 1.
            if (!SamePoint(after, here) && SamePoint(l[(r + n - 1) % n], after)) return true;
            if (!SamePoint(before, here) && SamePoint(l[(r + 1) % n], before)) return true;
        }
    }
    return false;
}

// Whether a point of the stretch now lies on both loops of one of the
// walls: that wall can go. The walls nest (a wall lies in one loop of
// another), so the walls that hold a place (a < place < b) form a chain
// out from the innermost one; a wall between two places of a point is one
// on the chain of one place and not on the other's, with the other place
// outside it, not on its ends. Crossing walls, long ways and points with
// many places are left to the full search (answer true).
static bool StretchJoinsLoops(const StretchPlaces& sp, const OutlineWalls& walls) {
    const int w = (int)walls.size();
    if (w == 0) return false;
    // The clean-up lists walls in the order of their first places, and the
    // merge keeps that order.
    std::vector<int> order(w);
    for (int k = 0; k < w; k++) order[k] = k;
    auto before = [&walls](int x, int y) {
        const auto &p = walls[x], &q = walls[y];
        return p.first < q.first || (p.first == q.first && p.second > q.second);
    };
    if (!std::is_sorted(order.begin(), order.end(), before)) std::sort(order.begin(), order.end(), before);
    std::vector<int> parent(w, -1), st;
    for (int k : order) {
        while (!st.empty() && walls[st.back()].second <= walls[k].first) st.pop_back();
        if (!st.empty()) {
            const auto& up = walls[st.back()];
            if (up.first == walls[k].first || walls[k].second > up.second) return true;
            parent[k] = st.back();
        }
        st.push_back(k);
    }
    std::vector<int> depth(w, 0);
    for (int k : order) depth[k] = parent[k] < 0 ? 0 : depth[parent[k]] + 1;
    // The innermost wall holding each place of a repeated point, in one
    // sweep over the places in order.
    std::vector<int> query;
    for (int p = sp.from; p <= sp.to; p++) {
        const PlaceRun at = sp.Of(p);
        if (at.size() > 8) return true;
        if (at.size() > 1) query.insert(query.end(), at.begin(), at.end());
    }
    std::sort(query.begin(), query.end());
    query.erase(std::unique(query.begin(), query.end()), query.end());
    std::vector<int> inner(query.size(), -1);
    st.clear();
    size_t next = 0;
    for (size_t m = 0; m < query.size(); m++) {
        const int p = query[m];
        for (; next < order.size() && walls[order[next]].first < p; next++) {
            const int k = order[next];
            while (!st.empty() && walls[st.back()].second <= walls[k].first) st.pop_back();
            st.push_back(k);
        }
        while (!st.empty() && walls[st.back()].second <= p) st.pop_back();
        inner[m] = st.empty() ? -1 : st.back();
    }
    auto inner_of = [&](int p) {
        return inner[std::lower_bound(query.begin(), query.end(), p) - query.begin()];
    };
    // From the two innermost walls out to the walls that hold both places:
    // a wall on the way holds one place; it lies between them unless the
    // other place is one of its ends.
    long steps = 0;
    auto apart = [&](int p, int q) {
        int ip = inner_of(p), iq = inner_of(q);
        while (ip != iq) {
            if (++steps > 4L * w + 4096) return true;  // left to the full search
            const bool up_p = iq < 0 || (ip >= 0 && depth[ip] >= depth[iq]);
            const int k = up_p ? ip : iq;
            const int other = up_p ? q : p;
            if (other != walls[k].first && other != walls[k].second) return true;
            if (up_p)
                ip = parent[ip];
            else
                iq = parent[iq];
        }
        return false;
    };
    for (int p = sp.from; p <= sp.to; p++) {
        const PlaceRun at = sp.Of(p);
        for (size_t m = 0; m < at.size(); m++)
            for (size_t r = m + 1; r < at.size(); r++)
                if (apart(at[m], at[r])) return true;
    }
    return false;
}

namespace {
// A wall the stretch made: the edge a -> a + 1 walked back as b -> b + 1
// (a < b), and k, the end of one of them that lies in the stretch.
struct NewWall {
    int a, b, k;
    Vec2 other;  // the other end of the edge at k
};
}  // namespace

// The walls that edges touching the stretch make. False where an edge
// occurs twice either way round: the full search judges such lists.
static bool WallsOfStretch(const Vec2List& l, const StretchPlaces& sp, std::vector<NewWall>* out) {
    const int n = l.Len();
    out->clear();
    for (int p = sp.from; p <= sp.to; p++) {
        const PlaceRun at = sp.Of(p);
        if (at.size() < 2) continue;
        // Edge p -> p + 1 and edge p - 1 -> p.
        for (int step : {1, -1}) {
            const int o = ((p + step) % n + n) % n;
            if (SamePoint(l[o], l[p])) continue;
            int same = 0, back = -1;
            for (int r : at) {
                if (r == p) continue;
                if (SamePoint(l[((r + step) % n + n) % n], l[o])) same++;
                if (SamePoint(l[((r - step) % n + n) % n], l[o])) {
                    if (back >= 0) return false;
                    back = r;
                }
            }
            if (same > 0) return false;
            if (back < 0) continue;
            // The edge's first place, and that of the edge walked back.
            const int e1 = step == 1 ? p : o;
            const int e2 = step == 1 ? ((back - 1) % n + n) % n : back;
            out->push_back({std::min(e1, e2), std::max(e1, e2), p, l[o]});
        }
    }
    std::sort(out->begin(), out->end(), [](const NewWall& x, const NewWall& y) { return x.a < y.a; });
    out->erase(std::unique(out->begin(), out->end(),
                           [](const NewWall& x, const NewWall& y) { return x.a == y.a && x.b == y.b; }),
               out->end());
    return true;
}

namespace {
// The places of the points of some stretches: pos ascending, places[m]
// those of the point at pos[m].
struct LoopPlaces {
    std::vector<int> pos;
    PointRuns places;
};

// The shorter loop of the wall a, b as one or two stretches [from, to].
void ShorterLoop(int n, int a, int b, std::vector<std::pair<int, int>>* out) {
    const int len1 = b - a - 1, len2 = n - 2 - len1;
    if (len1 <= len2) {
        out->push_back({a + 1, b - 1});
    } else {
        out->push_back({b + 1, n - 1});
        out->push_back({0, a - 1});
    }
}
}  // namespace

// The common point the full search takes for the wall a, b: of the points
// on both loops the one whose smallest copy (by x, then y) is smallest, as
// the numbering of the points orders them; *x is its first place inside
// the wall, *y its first place before it or else its last after it. lp
// holds the places of the points of the shorter loop. Answers whether the
// loops share a point.
static bool CommonPointOf(const Vec2List& l, const LoopPlaces& lp, int a, int b, int* x, int* y) {
    std::vector<std::pair<int, int>> loop;
    ShorterLoop(l.Len(), a, b, &loop);
    bool found = false;
    Vec2 best(0.0, 0.0);
    for (const auto& part : loop) {
        auto from = std::lower_bound(lp.pos.begin(), lp.pos.end(), part.first);
        for (auto it = from; it != lp.pos.end() && *it <= part.second; ++it) {
            const PlaceRun at = lp.places.Run((int)(it - lp.pos.begin()));
            if (at.size() < 2) continue;
            const int out = at.front() < a ? at.front() : (at.back() > b ? at.back() : -1);
            if (out < 0) continue;
            auto in = std::upper_bound(at.begin(), at.end(), a);
            if (in == at.end() || *in >= b) continue;
            Vec2 low = l[at.front()];
            for (int r : at)
                if (l[r].x_val < low.x_val || (l[r].x_val == low.x_val && l[r].y_val < low.y_val)) low = l[r];
            if (!found || low.x_val < best.x_val || (low.x_val == best.x_val && low.y_val < best.y_val)) {
                found = true;
                best = low;
                *x = *in;
                *y = out;
            }
        }
    }
    return found;
}

// Sorts walls by their first places. The lists sorted here are a few
// ascending runs (a sorted list rotated by a join, or with the new walls
// appended), which a merge of run after run sorts in a few passes; a
// general sort of a rotated list can take many times as long.
static void SortByFirstPlace(OutlineWalls* walls) {
    auto less = [](const std::pair<int, int>& p, const std::pair<int, int>& q) { return p.first < q.first; };
    std::vector<size_t> ends;  // where each ascending run ends
    for (size_t k = 1; k < walls->size(); k++)
        if (less((*walls)[k], (*walls)[k - 1])) ends.push_back(k);
    if (ends.size() > 8) {
        std::sort(walls->begin(), walls->end(), less);
        return;
    }
    ends.push_back(walls->size());
    for (size_t r = 0; r + 1 < ends.size(); r++)
        std::inplace_merge(walls->begin(), walls->begin() + ends[r], walls->begin() + ends[r + 1], less);
}

// What the full search does when the stretch made the only walls that can
// go (every other wall links a hole): it takes out the first of them, in
// the order of the outline, whose loops share a point, joins them there and
// collapses the spikes that leaves. Answers 1 when that was all and *walls
// lists the walls left, 0 when the list is unchanged and the full search
// must judge, -1 when the list changed and the full search must go on.
static int RemoveWallsOfStretch(Vec2List* vl, const StretchPlaces& sp, OutlineWalls* walls) {
    std::vector<NewWall> made;
    if (!WallsOfStretch(*vl, sp, &made) || made.empty()) return 0;
    const int n = vl->Len();
    // A wall right inside the one before it (a + 1, b - 1) whose loops
    // share no point has in its outer loop only one point more, the one at
    // a, as the full search knows too: for such a wall only that point is
    // looked at, its places known from the stretch.
    auto inside_last = [&](size_t k) {
        return k > 0 && made[k].a == made[k - 1].a + 1 && made[k].b == made[k - 1].b - 1;
    };
    auto stretch_place = [&](const NewWall& w) {
        for (int k : {w.a, (w.b + 1) % n})
            if (k >= sp.from && k <= sp.to) return k;
        return -1;
    };
    // The places of the points of the other walls' shorter loops, found in
    // one pass; loops that are long together are left to the full search.
    std::vector<std::pair<int, int>> parts;
    long total = 0;
    for (size_t k = 0; k < made.size(); k++) {
        if (inside_last(k) && stretch_place(made[k]) >= 0) continue;
        const size_t first = parts.size();
        ShorterLoop(n, made[k].a, made[k].b, &parts);
        for (size_t m = first; m < parts.size(); m++) total += parts[m].second - parts[m].first + 1;
    }
    if (total > 2L * n + 4096) return 0;
    std::sort(parts.begin(), parts.end());
    LoopPlaces lp;
    for (const auto& part : parts)
        for (int k = std::max(part.first, lp.pos.empty() ? 0 : lp.pos.back() + 1); k <= part.second; k++)
            lp.pos.push_back(k);
    bool repeats;
    if (!PlacesOf(*vl, lp.pos, &lp.places, &repeats)) return 0;
    int x = 0, y = 0;
    const NewWall* gone = nullptr;
    for (size_t k = 0; k < made.size() && !gone; k++) {
        const NewWall& w = made[k];
        const int at = stretch_place(w);
        if (inside_last(k) && at >= 0) {
            const PlaceRun pl = sp.Of(at);
            const int out = pl.front() < w.a ? pl.front() : (pl.back() > w.b ? pl.back() : -1);
            auto in = std::upper_bound(pl.begin(), pl.end(), w.a);
            if (pl.size() > 1 && out >= 0 && in != pl.end() && *in < w.b) {
                x = *in;
                y = out;
                gone = &w;
            }
        } else if (CommonPointOf(*vl, lp, w.a, w.b, &x, &y)) {
            gone = &w;
        }
    }
    if (!gone) {
        // They all link holes: nothing goes, they join the list.
        for (const NewWall& w : made) walls->push_back({w.a, w.b});
        SortByFirstPlace(walls);
        return 1;
    }
    // Each point carries its old place through the join and the collapse.
    std::vector<int> place(n);
    for (int k = 0; k < n; k++) place[k] = k;
    JoinLoopsAt(vl, &place, gone->a, gone->b, x, y);
    CollapseSpikes(vl, &place);
    const int m = vl->Len();
    std::vector<int> now(n, -1);
    for (int k = 0; k < m; k++) now[place[k]] = k;
    // A wall the stretch made is left when both its edges are. They are
    // found again from the places of their points in the stretch, which
    // carry their old places through every join: a join keeps every other
    // edge, though not always at the place of its first point, and takes
    // none in.
    std::vector<bool> out(made.size(), false);  // taken out, or no wall any more
    out[gone - made.data()] = true;
    auto walls_left = [&](OutlineWalls* left, std::vector<size_t>* which) {
        left->clear();
        which->clear();
        const int len = vl->Len();
        for (size_t k = 0; k < made.size(); k++) {
            if (out[k]) continue;
            const NewWall& w = made[k];
            int there = -1, back = -1;  // edge k -> other at there, other -> k ending at back
            for (int r : sp.Of(w.k)) {
                const int q = now[r];
                if (q < 0) continue;
                if (SamePoint((*vl)[(q + 1) % len], w.other)) {
                    if (there >= 0) return false;
                    there = q;
                }
                if (SamePoint((*vl)[(q + len - 1) % len], w.other)) {
                    if (back >= 0) return false;
                    back = q;
                }
            }
            if (there < 0 || back < 0) {
                out[k] = true;
                continue;
            }
            const int e2 = (back + len - 1) % len;
            left->push_back({std::min(there, e2), std::max(there, e2)});
            which->push_back(k);
        }
        return true;
    };
    // The full search would now take out the first of the walls left whose
    // loops share a point, again and again; the walls that link holes still
    // do, so only these are looked at, each round in one pass.
    OutlineWalls left;
    std::vector<size_t> which;
    for (;;) {
        if (!walls_left(&left, &which)) return -1;
        if (left.empty()) break;
        std::vector<size_t> order(left.size());
        for (size_t k = 0; k < order.size(); k++) order[k] = k;
        std::sort(order.begin(), order.end(), [&](size_t p, size_t q) { return left[p].first < left[q].first; });
        for (size_t k = 1; k < order.size(); k++)
            if (left[order[k]].first == left[order[k - 1]].first) return -1;
        const int len = vl->Len();
        parts.clear();
        total = 0;
        for (const auto& w : left) {
            const size_t first = parts.size();
            ShorterLoop(len, w.first, w.second, &parts);
            for (size_t k = first; k < parts.size(); k++) total += parts[k].second - parts[k].first + 1;
        }
        if (total > 2L * len + 4096) return -1;
        std::sort(parts.begin(), parts.end());
        LoopPlaces lq;
        for (const auto& part : parts)
            for (int k = std::max(part.first, lq.pos.empty() ? 0 : lq.pos.back() + 1); k <= part.second; k++)
                lq.pos.push_back(k);
        if (!PlacesOf(*vl, lq.pos, &lq.places, &repeats)) return -1;
        size_t go = order.size();
        for (size_t k = 0; k < order.size() && go == order.size(); k++)
            if (CommonPointOf(*vl, lq, left[order[k]].first, left[order[k]].second, &x, &y)) go = order[k];
        if (go == order.size()) break;  // they all link holes
        JoinLoopsAt(vl, &place, left[go].first, left[go].second, x, y);
        CollapseSpikes(vl, &place);
        out[which[go]] = true;
        std::fill(now.begin(), now.end(), -1);
        for (int k = 0; k < vl->Len(); k++) now[place[k]] = k;
    }
    // The old walls at their places now, a < b, in the order of the
    // outline; false when one is not a wall any more.
    auto placed = [&](const OutlineWalls& old, OutlineWalls* moved) {
        moved->clear();
        const int len = vl->Len();
        for (const auto& w : old) {
            const int a = now[w.first], b = now[w.second];
            if (a < 0 || b < 0 || a == b) return false;
            const int lo = std::min(a, b), hi = std::max(a, b);
            if (!SamePoint((*vl)[lo], (*vl)[(hi + 1) % len]) || !SamePoint((*vl)[(lo + 1) % len], (*vl)[hi]))
                return false;
            moved->push_back({lo, hi});
        }
        return true;
    };
    // The walls that linked holes still do; they have only moved.
    OutlineWalls moved;
    if (!placed(*walls, &moved)) return -1;
    moved.insert(moved.end(), left.begin(), left.end());
    SortByFirstPlace(&moved);
    walls->swap(moved);
    return 1;
}

// Drops the walls with an end in the stretch from..to: if they are walls
// still, the search for the walls the stretch made finds them. Answers
// whether each other one still lies where it is said to.
static bool KeepWallsApart(const Vec2List& l, OutlineWalls* walls, int from, int to) {
    const int n = l.Len();
    bool hold = true;
    walls->erase(std::remove_if(walls->begin(), walls->end(),
                                [&](const std::pair<int, int>& w) {
                                    const int a = w.first, b = w.second;
                                    if (a < 0 || b <= a || b >= n) {
                                        hold = false;
                                        return false;
                                    }
                                    for (int k : {a, (a + 1) % n, b, (b + 1) % n})
                                        if (k >= from && k <= to) return true;
                                    if (!SamePoint(l[a], l[(b + 1) % n]) || !SamePoint(l[(a + 1) % n], l[b]))
                                        hold = false;
                                    return false;
                                }),
                 walls->end());
    return hold;
}

bool CleanUpAfterInsert(Vec2List* vl, int at, int count, OutlineWalls* walls, bool walls_known) {
    const int before = vl->Len();
    int lo, hi;
    RemoveSpikesNear(vl, at, count, &lo, &hi);
    const int n = vl->Len();
    const int removed = before - n;
    // Spike removal changed the places lo ... hi (of the list after the
    // insert) at most; walls beyond moved with the points, walls that end
    // near the new points or the removed spikes are dropped: they end in
    // the stretch looked at below, where walls are looked for.
    const int near_lo = std::min(at - 3, lo - 1), near_hi = std::max(at + count + 5, hi + 1);
    bool known = walls_known;
    if (known) {
        auto near = [&](int k) { return k >= near_lo && k <= near_hi; };
        walls->erase(std::remove_if(walls->begin(), walls->end(),
                                    [&](const std::pair<int, int>& w) {
                                        return near(w.first) || near(w.first + 1) || near(w.second) ||
                                               near(w.second + 1);
                                    }),
                     walls->end());
        for (auto& w : *walls)
            for (int* k : {&w.first, &w.second})
                if (*k > near_hi) *k -= removed;
    }
    bool full = n < 8 || SamePoint((*vl)[n - 2], (*vl)[0]) || SamePoint((*vl)[n - 1], (*vl)[1]);
    if (!full) {
        const int from = std::min(at - 3 - removed, near_lo), to = std::max(at + count + 5, near_hi - removed);
        const StretchPlaces sp = PlacesOfStretch(*vl, from, to);
        known = known && KeepWallsApart(*vl, walls, sp.from, sp.to);
        if (sp.finite && !sp.repeats) return known;
        // Points of the stretch repeat, but the full search can only find
        // what the stretch changed: a new wall, or a point that the two
        // loops of an old wall now share. Without either it changes nothing.
        if (sp.finite && known && !StretchJoinsLoops(sp, *walls)) {
            if (!StretchMadeAWall(*vl, sp)) return true;
            const int r = RemoveWallsOfStretch(vl, sp, walls);
            if (r > 0) return true;
        }
    }
    return RemoveWalls(vl, walls);
}
