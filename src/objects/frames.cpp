#include "objects/frames.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <utility>
#include <vector>

#include "app/settings.h"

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

// Numbers the points of an outline so that equal points get equal numbers.
static std::vector<int> PointIds(const Vec2List& l) {
    int n = l.Len();
    std::vector<int> order(n), id(n, -1);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&l](int a, int b) {
        return l[a].x_val < l[b].x_val || (l[a].x_val == l[b].x_val && l[a].y_val < l[b].y_val);
    });
    int next = 0;
    for (int k = 0; k < n; k++) {
        int i = order[k];
        for (int m = k - 1; m >= 0 && l[i].x_val - l[order[m]].x_val < 1e-10; m--)
            if (SamePoint(l[i], l[order[m]])) {
                id[i] = id[order[m]];
                break;
            }
        if (id[i] < 0) id[i] = next++;
    }
    return id;
}

// Removes every detour that comes straight back (a point, another one, the
// first again), also where it runs across the end of the list.
static void CollapseSpikes(Vec2List* vl) {
    std::vector<Vec2> st;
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

// A shared edge can stay in a merged outline walked twice, once each way:
// when a tile meets a group along two separate stretches only one of them
// is cut out, and the other is left as an inner wall. Such a pair of edges
// splits the outline into two loops; when the loops have a point in common
// they are joined there instead and the wall goes. A wall whose loops have
// no point in common is the only link to the boundary of a hole and stays
// until the hole is filled.
static void RemoveWalls(Vec2List* vl) {
    CollapseSpikes(vl);
    for (int changed = 1; changed;) {
        changed = 0;
        int n = vl->Len();
        if (n < 4) return;
        std::vector<int> id = PointIds(*vl);
        std::map<int, std::vector<int>> where;  // points that occur more than once
        {
            std::vector<int> seen(n, 0);
            for (int k = 0; k < n; k++) seen[id[k]]++;
            for (int k = 0; k < n; k++)
                if (seen[id[k]] > 1) where[id[k]].push_back(k);
        }
        std::map<std::pair<int, int>, int> edge;
        for (int a = 0; a < n; a++) edge.emplace(std::make_pair(id[a], id[(a + 1) % n]), a);
        int bridge_a = -2, bridge_b = -2;  // the last wall edge found to link a hole
        for (int a = 0; a < n && !changed; a++) {
            int u = id[a], v = id[(a + 1) % n];
            if (u == v) continue;
            auto it = edge.find(std::make_pair(v, u));
            if (it == edge.end() || it->second < a) continue;
            int b = it->second;
            // Loop one: the points after a up to before b; loop two: after b
            // round to before a. A common point has a place inside (a, b) and
            // one outside [a, b].
            int len1 = b - a - 1, len2 = n - 2 - len1;
            int x = -1, y = -1;
            auto common = [&](const std::vector<int>& at) {  // places of one point, ascending
                int out = at.front() < a ? at.front() : (at.back() > b ? at.back() : -1);
                if (out < 0) return false;
                auto in = std::upper_bound(at.begin(), at.end(), a);
                if (in == at.end() || *in >= b) return false;
                x = *in;
                y = out;
                return true;
            };
            if (a == bridge_a + 1 && b == bridge_b - 1) {
                // The next edge of a wall that links a hole: loop two has
                // gained the places a - 1 and b + 1, and only the point at
                // b + 1 (the point at a) is new to it.
                auto w = where.find(id[a]);
                if (w != where.end()) common(w->second);
            } else {
                for (const auto& w : where)
                    if (common(w.second)) break;
            }
            if (y < 0) {
                bridge_a = a;
                bridge_b = b;
                continue;
            }
            // Loop two from its start to the common point, all of loop one
            // from there round to the common point again, the rest of loop two.
            std::vector<Vec2> out;
            for (int k = 0; k < len2; k++) {
                int i2 = (b + 1 + k) % n;
                out.push_back((*vl)[i2]);
                if (i2 == y)
                    for (int m = 1; m <= len1; m++) out.push_back((*vl)[a + 1 + ((x - a - 1) + m) % len1]);
            }
            for (int k = 0; k < (int)out.size(); k++) (*vl)[k] = out[k];
            vl->len = (int)out.size();
            CollapseSpikes(vl);
            changed = 1;
        }
    }
}

// ------------------------------------------------------------ TwinPieceFrame

void TwinPieceFrame::FlipPage() {
    page = 1 - page;
    DirectionChanged();
}

// -------------------------------------------------------------- RotatedFrame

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

void RotatedFrame::DirectionChanged() {
    delete tvl;
    if (page == 0) {
        tvl = new Vec2List(*vl);
    } else {
        tvl = new Vec2List(vl->Len());
        for (int i = 0; i < vl->Len(); i++) *tvl |= Vec2(-(*vl)[i].x_val, (*vl)[i].y_val);
    }
    tvl->TurnAngleDeg(windir);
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
    Real mid;
    if (std::fabs(windir - obj->windir) > 180)
        mid = std::fmod((windir + obj->windir + 360) / 2, 360);
    else
        mid = std::fmod((windir + obj->windir) / 2, 360);
    w = w.TurnAngleDeg(-mid);
    Vec2 erg = page == 1 ? u - Vec2(-w.x_val, w.y_val) : u - w;
    return erg.Norm() < (Real)(tile_size / 3);
}

int RotatedFrame::FindStartForJoin(PieceFrame* obj) {
    int lo = obj->vl->Len(), lt = vl->Len();
    for (int i = 0; i < lo; i++)
        for (int j = 0; j < lt; j++)
            if (same_point(j, obj, i)) return i;
    return -1;
}

int RotatedFrame::DoJoin(RotatedFrame* obj, int i, int swap) {
    // Copies: the merge may exchange the outlines and centres of the two frames.
    const RotatedFrame* keep = swap ? obj : this;
    Vec2 kpos = keep->winpos, kcenter = keep->center;
    Real kdir = keep->windir;
    return Merge(obj, i, kpos, kdir, keep->page, kcenter, 0);
}

// Merges obj's outline into this one. (kpos, kdir, kpage, kcenter) is the
// placement the result keeps: image point kcenter lies at kpos on the table.
int RotatedFrame::Merge(RotatedFrame* obj, int i, const Vec2& kpos, const Real& kdir, int kpage,
                        const Vec2& kcenter, int exchanged) {
    int lt = vl->Len(), lo = obj->vl->Len();
    int j = 0;
    while (j < lt && !same_point(j, obj, i)) j++;
    if (j == lt) return 0;

    // The outlines run the same way round, so the shared stretch is walked
    // backwards in one and forwards in the other.
    int s = 0, e = 0;
    while (s + 1 < lo && same_point(((j - s - 1) % lt + lt) % lt, obj, (i + s + 1) % lo)) s++;
    while (e + 1 < lo && same_point((j + e + 1) % lt, obj, ((i - e - 1) % lo + lo) % lo)) e++;
    // A run longer than obj's outline has gone all the way round it: obj
    // fills a hole of this outline, its whole outline is shared.
    if (s + e > lo) e = lo - s;
    int count = 1 + s + e;
    int sj = ((j - s) % lt + lt) % lt;
    int ej = (j + e) % lt;

    if (count > 1 && s + e >= lt) {
        // This whole outline lies on obj's: this tile fills a hole of obj.
        // Merge the other way round; the placement stays the one chosen.
        if (exchanged) return 0;
        Vec2 c = center;
        center = obj->center;
        obj->center = c;
        Vec2List* l = vl;
        vl = obj->vl;
        obj->vl = l;
        int r = Merge(obj, j, kpos, kdir, kpage, kcenter, 1);
        if (!r) {
            obj->vl = vl;
            vl = l;
            obj->center = center;
            center = c;
        }
        return r;
    }

    join_count += obj->join_count;

    vl->DelRange(sj, ej, &sj);

    Vec2 shift = obj->center - center;
    if (s == 0 && e == 0) {
        for (int k = 0; k < lo; k++) vl->AddAt(sj + 1 + k, (*obj->vl)((i + 1 + k) % lo) + shift);
    } else if (s + e != lo) {
        int n = ((i - e) - (i + s + 1)) % lo;
        if (n < 0) n += lo;
        n += 1;
        for (int k = 0; k < n; k++) vl->AddAt(sj + 1 + k, (*obj->vl)((i + s + 1 + k) % lo) + shift);
    }

    // Remove spikes: a point followed by a detour that comes straight back.
    for (int k = 0; k < vl->Len() - 2; k++) {
        while (k + 2 < vl->Len() && SamePoint((*vl)[k + 2], (*vl)[k])) {
            vl->DelRange(k, k + 2, &k);
            if (k > 0) k--;
        }
    }

    RemoveWalls(vl);

    Vec2 tl, br;
    vl->GetExtent(&tl, &br);
    Vec2 nc = (tl + br) / 2 + center;

    winpos = kpos - Place(kcenter - nc, kpage, kdir);

    *vl += center - nc;
    center = nc;

    PositionChanged();
    DirectionChanged();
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
