#include "objects/frames.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "base/settings.h"

const Real PieceFrameSetup::spx[10] = {1.0, 2.5, 5.0, 7.0, 7.0, 5.0, 5.0, 6.0, 8.0, 13.0};
const Real PieceFrameSetup::spy[10] = {13.0, 12.5, 11.0, 8.0, 5.0, 2.0, 0.0, -2.0, -3.0, -3.0};

void PieceFrameSetup::Init(const Vec2& tl, const Vec2& tr, const Vec2& br, const Vec2& bl) {
    center = (tl + tr + br + bl) / 4;
    v[0] = tl - center;
    v[1] = tr - center;
    v[2] = br - center;
    v[3] = bl - center;
    for (int i = 0; i < 4; i++) pin[i] = 0.0;
}

void PieceFrameSetup::SetPin(int i, int l, const Real& pd) {
    left[i] = (char)l;
    pin[i] = pd;
}

// ---------------------------------------------------------------- PieceFrame

static int SamePoint(const Vec2& a, const Vec2& b) {
    return std::fabs(a.x_val - b.x_val) < 1e-10 && std::fabs(a.y_val - b.y_val) < 1e-10;
}

PieceFrame::~PieceFrame() { delete vl; }

Vec2List& PieceFrame::Init(const PieceFrameSetup& pfs) {
    center = pfs.center;
    delete vl;
    vl = new Vec2List(85);
    for (int i = 0; i < 4; i++) {
        const Vec2& s = pfs.v[i];
        const Vec2& e = pfs.v[(i + 1) % 4];
        if (pfs.pin[i] == 0.0) {
            *vl |= s;
            continue;
        }
        Vec2 d = e - s;
        Vec2 m1 = s + d * pfs.pin[i];
        Vec2 bw = (s - m1) / 24;
        Vec2 fw = (e - m1) / 24;
        Vec2 n = d / 44;
        Vec2 o = pfs.left[i] ? n.TurnLeft() : n.TurnRight();
        *vl |= s;
        for (int k = 9; k >= 0; k--) *vl |= m1 + bw * PieceFrameSetup::spx[k] + o * PieceFrameSetup::spy[k];
        for (int k = 0; k <= 9; k++) *vl |= m1 + fw * PieceFrameSetup::spx[k] + o * PieceFrameSetup::spy[k];
    }
    return *vl;
}

int PieceFrame::same_point(int j, PieceFrame* obj, int i) {
    Vec2 a = obj->center + (*obj->vl)[i];
    Vec2 b = center + (*vl)[j];
    return SamePoint(a, b);
}

// ------------------------------------------------- clean-up of merged outlines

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

// Removes spikes the way the merge always has: from the front, a point
// followed by a detour that comes straight back (point k + 2 is point k)
// loses the detour, and the point before is looked at again. Spikes across
// the end of the list are left to CollapseSpikes.
static void RemoveSpikes(Vec2List* vl) {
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
    vl->len = (int)(st.size() - first);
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
    vl->len = (int)out.size();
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

// A shared edge can stay in a merged outline walked twice, once each way:
// when a tile meets a group along two separate stretches only one of them
// is cut out, and the other is left as an inner wall. Such a pair of edges
// splits the outline into two loops; when the loops have a point in common
// they are joined there instead and the wall goes. A wall whose loops have
// no point in common is the only link to the boundary of a hole and stays
// until the hole is filled.
static void RemoveWalls(Vec2List* vl) {
    CollapseSpikes(vl);
    while (vl->Len() >= 4) {
        PointPlaces pp(*vl);
        if (pp.repeated.empty() || !RemoveOneWall(vl, pp)) return;
        CollapseSpikes(vl);
    }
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

// Whether a point of the stretch from..to (indices of vl) occurs twice in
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
        if (!std::isfinite(p.x_val) || !std::isfinite(p.y_val)) return true;  // let the full clean-up judge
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

// The clean-up of a merge that put count points in after index at: spikes,
// then walls. The full search for walls sorts the whole outline; it runs
// only when the new points repeat a point or a spike runs across the end of
// the list, as nothing else can have changed.
static void CleanUpAfterInsert(Vec2List* vl, int at, int count) {
    const int before = vl->Len();
    RemoveSpikesNear(vl, at, count);
    const int n = vl->Len();
    const int removed = before - n;
    bool full = n < 8 || StretchRepeats(*vl, at - 2 - removed, at + count + 2);
    if (!full && (SamePoint((*vl)[n - 2], (*vl)[0]) || SamePoint((*vl)[n - 1], (*vl)[1]))) full = true;
    if (full) RemoveWalls(vl);
}

// ------------------------------------------------------------ TwinPieceFrame

void TwinPieceFrame::FlipPage() {
    page = 1 - page;
    DirectionChanged();
}

// -------------------------------------------------------------- RotatedFrame

namespace {

// The box around the image points of an outline (centre + point, as
// same_point compares them). Points that are not a number are left out:
// they are the same as no point.
struct ImageBox {
    Real x0, y0, x1, y1;
};

ImageBox BoxOf(const PieceFrame& f) {
    const Real inf = HUGE_VAL;
    ImageBox b{inf, inf, -inf, -inf};
    for (int k = 0; k < f.vl->Len(); k++) {
        Vec2 p = f.center + (*f.vl)[k];
        // std::min and std::max keep the first argument against NaN.
        b.x0 = std::min(b.x0, p.x_val);
        b.x1 = std::max(b.x1, p.x_val);
        b.y0 = std::min(b.y0, p.y_val);
        b.y1 = std::max(b.y1, p.y_val);
    }
    return b;
}

// Whether no point in box a can be the same as a point in box b: every
// difference in x, or every one in y, is at least 1e-10. Rounding keeps
// the order of differences, so the corners bound every pair.
bool Apart(const ImageBox& a, const ImageBox& b) {
    return a.x0 - b.x1 >= 1e-10 || b.x0 - a.x1 >= 1e-10 || a.y0 - b.y1 >= 1e-10 || b.y0 - a.y1 >= 1e-10;
}

// k modulo n, in 0 ... n - 1 also for a negative k.
int Wrap(int k, int n) { return (k % n + n) % n; }

// Inserts pts after index at in one pass (adding them one by one moves the
// rest of a long outline once per point). The capacity ends as it would
// after adding them one by one: the list grows by 4 points at a time.
void InsertAfter(Vec2List* vl, int at, const std::vector<Vec2>& pts) {
    int n = (int)pts.size(), len = vl->len;
    if (n == 0) return;
    int alloc = vl->alloc_len;
    while (alloc < len + n) alloc += 4;
    Vec2* v = vl->v;
    if (alloc != vl->alloc_len) {
        v = new Vec2[alloc];
        for (int k = 0; k <= at; k++) v[k] = vl->v[k];
    }
    for (int k = len - 1; k > at; k--) v[k + n] = vl->v[k];
    for (int k = 0; k < n; k++) v[at + 1 + k] = pts[k];
    if (v != vl->v) {
        delete[] vl->v;
        vl->v = v;
        vl->alloc_len = alloc;
    }
    vl->len = len + n;
}

}  // namespace

RotatedFrame::~RotatedFrame() { delete tvl; }

void RotatedFrame::Init(const PieceFrameSetup& pfs) {
    PieceFrame::Init(pfs);
    windir = 0.0;
    winpos = Vec2(0.0, 0.0);
}

void RotatedFrame::SetPos(const Vec2& p) {
    winpos = p;
    PositionChanged();
}

void RotatedFrame::SetDir(const Real& d) {
    windir = std::fmod(d + 360, 360);
    DirectionChanged();
}

int RotatedFrame::AdjustDir() {
    Real h = std::fmod(windir + 20, 90);
    if ((h > 17 && h < 23) || (join_count > minadjustcount && h < 40)) {
        // windir + 20 - h is a multiple of 90 up to rounding; store it exactly.
        SetDir(90.0 * std::floor((windir + 20 - h) / 90 + 0.5));
        return 1;
    }
    return 0;
}

namespace {

// Cosine and sine of a turn by d degrees, exact at the right angles, where
// tiles spend most of their time.
void turn_of(const Real& d, Real* c, Real* s) {
    if (d == 0.0) {
        *c = 1.0;
        *s = 0.0;
    } else if (d == 90.0) {
        *c = 0.0;
        *s = 1.0;
    } else if (d == 180.0) {
        *c = -1.0;
        *s = 0.0;
    } else if (d == 270.0) {
        *c = 0.0;
        *s = -1.0;
    } else {
        *c = std::cos(d / DegPerRad);
        *s = std::sin(d / DegPerRad);
    }
}

}  // namespace

// The outline mirrored for the back page and turned, with one sine and
// cosine for the whole outline (a joined group has many thousand points).
void RotatedFrame::DirectionChanged() {
    tvl_stale = false;
    const int n = vl->Len();
    if (!tvl || tvl->alloc_len != n) {
        delete tvl;
        tvl = new Vec2List(n);
    }
    Real c, s;
    turn_of(windir, &c, &s);
    const Real mx = page == 0 ? 1.0 : -1.0;
    const Vec2* from = vl->v;
    Vec2* to = tvl->v;
    for (int i = 0; i < n; i++) {
        const Real x = mx * from[i].x_val, y = from[i].y_val;
        to[i] = Vec2(x * c + y * s, y * c - x * s);
    }
    tvl->len = n;
}

Vec2 RotatedFrame::Place(const Vec2& p, int page, const Real& dir) {
    Vec2 q = page ? Vec2(-p.x_val, p.y_val) : p;
    return q.TurnAngleDeg(dir);
}

int RotatedFrame::CheckForJoin(RotatedFrame* obj) {
    if (page != obj->page) return 0;
    if (std::fmod(windir - obj->windir + 380, 360) > 40) return 0;
    Vec2 u = center - obj->center;
    Vec2 w = winpos - obj->winpos;
    Real limit = (Real)(tile_size / 3);
    // Turning and mirroring keep lengths, so erg is at least as long as the
    // two offsets differ: tiles that lie far apart answer 0 without the
    // turn. The allowance covers rounding many times over.
    Real lu = u.Norm(), lw = w.Norm();
    if (std::fabs(lu - lw) > limit + 1e-6 * (1 + lu + lw)) return 0;
    Real mid;
    if (std::fabs(windir - obj->windir) > 180)
        mid = std::fmod((windir + obj->windir + 360) / 2, 360);
    else
        mid = std::fmod((windir + obj->windir) / 2, 360);
    w = w.TurnAngleDeg(-mid);
    Vec2 erg = page == 1 ? u - Vec2(-w.x_val, w.y_val) : u - w;
    return erg.Norm() < limit;
}

int RotatedFrame::FindStartForJoin(PieceFrame* obj) {
    int lo = obj->vl->Len(), lt = vl->Len();
    ImageBox here = BoxOf(*this), there = BoxOf(*obj);
    if (Apart(here, there)) return -1;
    if ((long)lo * lt <= 1024) {
        for (int i = 0; i < lo; i++)
            for (int j = 0; j < lt; j++)
                if (same_point(j, obj, i)) return i;
        return -1;
    }
    // The points of the shorter outline sorted by x: for a point of the
    // other one only those whose x differs by less than 1e-10 need a look.
    // a.x - p.x only falls as p.x grows (rounding keeps the order), so they
    // form one run of the sorted list.
    struct Entry {
        Vec2 p;
        int i;
    };
    auto sorted = [](const PieceFrame& f) {
        std::vector<Entry> pts;
        pts.reserve(f.vl->Len());
        for (int k = 0; k < f.vl->Len(); k++) {
            Vec2 p = f.center + (*f.vl)[k];
            if (!std::isnan(p.x_val)) pts.push_back({p, k});
        }
        std::sort(pts.begin(), pts.end(), [](const Entry& a, const Entry& b) { return a.p.x_val < b.p.x_val; });
        return pts;
    };
    // Calls found(entry) for each point of pts that is the same as a.
    auto matches = [](const std::vector<Entry>& pts, const Vec2& a, auto found) {
        auto k = std::partition_point(pts.begin(), pts.end(),
                                      [&a](const Entry& e) { return a.x_val - e.p.x_val >= 1e-10; });
        for (; k != pts.end() && k->p.x_val - a.x_val < 1e-10; ++k)
            if (SamePoint(a, k->p) && found(*k)) return;
    };
    if (lt <= lo) {
        // obj's points in order; the first one found is the answer.
        std::vector<Entry> pts = sorted(*this);
        for (int i = 0; i < lo; i++) {
            Vec2 a = obj->center + (*obj->vl)[i];
            if (std::isnan(a.x_val) || Apart(ImageBox{a.x_val, a.y_val, a.x_val, a.y_val}, here)) continue;
            bool hit = false;
            matches(pts, a, [&hit](const Entry&) { return hit = true; });
            if (hit) return i;
        }
        return -1;
    }
    // Every point of this outline looked up among obj's; the smallest index
    // of obj's point found is the answer.
    std::vector<Entry> pts = sorted(*obj);
    int best = -1;
    for (int j = 0; j < lt && best != 0; j++) {
        Vec2 b = center + (*vl)[j];
        if (std::isnan(b.x_val) || Apart(ImageBox{b.x_val, b.y_val, b.x_val, b.y_val}, there)) continue;
        matches(pts, b, [&best](const Entry& e) {
            if (best < 0 || e.i < best) best = e.i;
            return false;
        });
    }
    return best;
}

int RotatedFrame::DoJoin(RotatedFrame* obj, int i, int swap) {
    // A copy: the merge may exchange the outlines and centres of the two frames.
    const RotatedFrame* k = swap ? obj : this;
    MergeStarts(obj);
    return Merge(obj, i, Placement{k->winpos, k->windir, k->page, k->center}, 0);
}

// Merges obj's outline into this one, starting from obj's point i, and
// places the result as keep says. exchanged: this is the second try of an
// enclosed tile, with the outlines already exchanged.
int RotatedFrame::Merge(RotatedFrame* obj, int i, const Placement& keep, int exchanged) {
    int lt = vl->Len(), lo = obj->vl->Len();
    if (i < 0 || i >= lo) return 0;  // no such point of obj's, so none in common
    int j = 0;
    while (j < lt && !same_point(j, obj, i)) j++;
    if (j == lt) return 0;

    // The shared run: the outlines run the same way round, so it is walked
    // backwards in one and forwards in the other. It reaches s points back
    // from j in this outline (forward from i in obj's) and e points forward
    // (back in obj's).
    int s = 0, e = 0;
    while (s + 1 < lo && same_point(Wrap(j - s - 1, lt), obj, Wrap(i + s + 1, lo))) s++;
    while (e + 1 < lo && same_point(Wrap(j + e + 1, lt), obj, Wrap(i - e - 1, lo))) e++;
    // A run longer than obj's outline has gone all the way round it: obj
    // fills a hole of this outline, its whole outline is shared.
    if (s + e > lo) e = lo - s;

    if (s + e > 0 && s + e >= lt) {
        // More than one shared point, and this whole outline lies on obj's:
        // this tile fills a hole of obj. Merge the other way round; the
        // placement stays the one chosen.
        if (exchanged) return 0;
        std::swap(center, obj->center);
        std::swap(vl, obj->vl);
        int r = Merge(obj, j, keep, 1);
        if (!r) {
            std::swap(center, obj->center);
            std::swap(vl, obj->vl);
        }
        return r;
    }

    join_count += obj->join_count;

    // Cut out the run after its first point, then put in obj's points
    // i + s + 1 ... i - e: the part of obj's outline outside the run and
    // the run's far end. With a single shared point (s = e = 0) that is all
    // of obj's outline, from i + 1 round to i; with the whole of obj's
    // outline shared it is nothing.
    int sj = Wrap(j - s, lt);
    vl->DelRange(sj, Wrap(j + e, lt), &sj);
    Vec2 shift = obj->center - center;  // obj's outline points to this frame's
    std::vector<Vec2> part(lo - s - e);
    for (int k = 0; k < (int)part.size(); k++) part[k] = (*obj->vl)[(i + s + 1 + k) % lo] + shift;
    InsertAfter(vl, sj, part);

    CleanUpAfterInsert(vl, sj, (int)part.size());

    // The new centre is the middle of the merged outline's box; the tile
    // goes where the kept placement puts that image point.
    Vec2 tl, br;
    vl->GetExtent(&tl, &br);
    Vec2 nc = (tl + br) / 2 + center;
    winpos = keep.pos - Place(keep.center - nc, keep.page, keep.dir);
    if (!(nc == center)) *vl += center - nc;  // unchanged when the box did not grow
    center = nc;

    PositionChanged();
    MergeDone(obj);
    return 1;
}

// ----------------------------------------------------------------- FlipFrame

FlipFrame::~FlipFrame() {
    delete ftvl;
    delete itm;
}

void FlipFrame::SetFlip(const Real& current) {
    delete ftvl;
    delete itm;
    Mat2 m;
    if (page == 1) m.ScaleX(-1);
    m.RotateDeg(-windir);
    m.Rotate(mangle);
    m.ScaleX(current);
    m.Rotate(-mangle);
    ftvl = new Vec2List(*vl, m);
    itm = new Mat2(!m);
    DirectionChanged();
}

void FlipFrame::StopFlip() {
    delete ftvl;
    delete itm;
    ftvl = nullptr;
    itm = nullptr;
}
