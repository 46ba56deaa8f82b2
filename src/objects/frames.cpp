#include "objects/frames.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "base/settings.h"
#include "objects/outline_merge.h"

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

}  // namespace

RotatedFrame::~RotatedFrame() { delete tvl; }

void RotatedFrame::Init(const PieceFrameSetup& pfs) {
    PieceFrame::Init(pfs);
    // A tile's own outline walks no edge twice.
    walls.clear();
    walls_known = true;
    walls_of = vl;
    walls_len = vl->Len();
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
// The list is refilled in place while it has room, and one that has
// become too short is replaced by one half as long again: a group's outline
// grows a little with every join, and a fresh array each time costs page
// faults. The first one has the outline's length.
void RotatedFrame::DirectionChanged() {
    tvl_stale = false;
    const int n = vl->Len();
    if (!tvl || tvl->alloc_len < n) {
        const int room = tvl ? std::max(n, tvl->alloc_len + tvl->alloc_len / 2) : n;
        delete tvl;
        tvl = new Vec2List(room);
    }
    Real c, s;
    turn_of(windir, &c, &s);
    tvl->SetTurned(*vl, page != 0, c, s);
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
    start_found = StartFound{};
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
    // The place where the best point was found last is the first place of
    // this outline that holds it: an earlier one would have set it then.
    std::vector<Entry> pts = sorted(*obj);
    int best = -1, best_j = -1;
    for (int j = 0; j < lt && best != 0; j++) {
        Vec2 b = center + (*vl)[j];
        if (std::isnan(b.x_val) || Apart(ImageBox{b.x_val, b.y_val, b.x_val, b.y_val}, there)) continue;
        matches(pts, b, [&best, &best_j, j](const Entry& e) {
            if (best < 0 || e.i < best) best = e.i, best_j = j;
            return false;
        });
    }
    if (best >= 0) start_found = StartFound{vl, obj->vl, lt, lo, best, best_j, center, obj->center};
    return best;
}

int RotatedFrame::DoJoin(RotatedFrame* obj, int i, int swap) {
    // A copy: the merge may exchange the outlines and centres of the two frames.
    const RotatedFrame* k = swap ? obj : this;
    MergeStarts(obj);
    return Merge(obj, i, Placement{k->winpos, k->windir, k->page, k->center}, 0);
}

void RotatedFrame::ExchangeOutlines(RotatedFrame* obj) {
    std::swap(center, obj->center);
    std::swap(vl, obj->vl);
    std::swap(walls, obj->walls);
    std::swap(walls_known, obj->walls_known);
    std::swap(walls_of, obj->walls_of);
    std::swap(walls_len, obj->walls_len);
}

// Merges obj's outline into this one, starting from obj's point i, and
// places the result as keep says. exchanged: 0 on the first try; 1 when
// the outlines were exchanged because obj is the bigger group; 2 on the
// try of an enclosed tile, with the outlines exchanged (again).
int RotatedFrame::Merge(RotatedFrame* obj, int i, const Placement& keep, int exchanged) {
    int lt = vl->Len(), lo = obj->vl->Len();
    if (i < 0 || i >= lo) return 0;  // no such point of obj's, so none in common
    int j = 0;
    const StartFound& f = start_found;
    if (f.vl == vl && f.len == lt && f.obj_vl == obj->vl && f.obj_len == lo && f.i == i && f.center == center &&
        f.obj_center == obj->center && same_point(f.j, obj, i)) {
        j = f.j;  // found by FindStartForJoin just before
    } else {
        // obj's point relative to this centre: a point of this outline
        // further than 1e-6 from it in x cannot be the same (rounding of the
        // two sums is far below that), so only near ones are compared.
        const Real ax = obj->center.x_val + (*obj->vl)[i].x_val - center.x_val;
        while (j < lt && !(std::fabs((*vl)[j].x_val - ax) < 1e-6 && same_point(j, obj, i))) j++;
    }
    start_found = StartFound{};
    if (j == lt) return 0;
    if (exchanged == 0 && obj->join_count > join_count) {
        // The bigger group's outline takes the other one in, so that a join
        // moves and searches the points of the smaller one; the placement
        // stays the one chosen.
        ExchangeOutlines(obj);
        int r = Merge(obj, j, keep, 1);
        if (!r) ExchangeOutlines(obj);
        return r;
    }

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
        if (exchanged == 2) return 0;
        ExchangeOutlines(obj);
        int r = Merge(obj, j, keep, 2);
        if (!r) ExchangeOutlines(obj);
        return r;
    }

    join_count += obj->join_count;

    // Cut out the run after its first point, then put in obj's points
    // i + s + 1 ... i - e: the part of obj's outline outside the run and
    // the run's far end. With a single shared point (s = e = 0) that is all
    // of obj's outline, from i + 1 round to i; with the whole of obj's
    // outline shared it is nothing.
    int sj = Wrap(j - s, lt);
    const int cut_to = Wrap(j + e, lt);
    const int count = lo - s - e;
    // The walls known before move with the points after the cut. A wall
    // with an end in the cut (a hole filled where it is linked) is dropped:
    // what is left of it lies next to the new points, where the clean-up
    // looks for walls. A cut across the end of the list keeps the points
    // from cut_to + 1 to sj, which move to the front.
    bool known = walls_known && walls_of == vl && walls_len == lt;
    if (known) {
        const bool wraps = sj > cut_to;
        auto in_cut = [&](int k) {
            k %= lt;
            return wraps ? (k <= cut_to || k > sj) : (k > sj && k <= cut_to);
        };
        walls.erase(std::remove_if(walls.begin(), walls.end(),
                                   [&](const std::pair<int, int>& w) {
                                       return in_cut(w.first) || in_cut(w.first + 1) || in_cut(w.second) ||
                                              in_cut(w.second + 1);
                                   }),
                    walls.end());
        for (auto& w : walls) {
            for (int* k : {&w.first, &w.second}) {
                if (wraps)
                    *k -= cut_to + 1;
                else if (*k > cut_to)
                    *k += count - (cut_to - sj);
            }
        }
    }
    vl->DelRange(sj, cut_to, &sj);
    Vec2 shift = obj->center - center;  // obj's outline points to this frame's
    std::vector<Vec2> part(count);
    for (int k = 0; k < (int)part.size(); k++) part[k] = (*obj->vl)[(i + s + 1 + k) % lo] + shift;
    vl->InsertAfter(sj, part);

    walls_known = CleanUpAfterInsert(vl, sj, count, &walls, known);
    walls_of = vl;
    walls_len = vl->Len();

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
