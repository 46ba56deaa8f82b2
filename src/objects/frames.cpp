#include "objects/frames.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <functional>
#include <system_error>
#include <thread>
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

// ------------------------------------------------------------ TwinPieceFrame

void TwinPieceFrame::FlipPage() {
    page = 1 - page;
    DirectionChanged();
}

// -------------------------------------------------------------- RotatedFrame

// ------------------------------------------------------- BackgroundToggle

// The one toggle that may run on a thread of its own, with what it reads:
// a copy of the absorbed outline, or the absorbed boundary itself (source
// names its frame; when that goes first, the boundary waits in orphan).
struct BackgroundToggle {
    std::thread worker;
    const RotatedFrame* target = nullptr;
    const RotatedFrame* source = nullptr;
    std::unique_ptr<OutlineEdges> orphan;
    std::unique_ptr<Vec2List> copy;
    std::exception_ptr failed;

    // Waits for the toggle; a failure in it (no memory) is thrown here,
    // unless rethrow is false.
    void Finish(bool rethrow = true) {
        if (worker.joinable()) worker.join();
        target = nullptr;
        source = nullptr;
        orphan.reset();
        copy.reset();
        std::exception_ptr e = failed;
        failed = nullptr;
        if (e && rethrow) std::rethrow_exception(e);
    }
    bool Involves(const RotatedFrame* f) const { return f && (f == target || f == source); }
};

namespace {

// Never torn down: frames that go while the program ends still find it.
BackgroundToggle& background() {
    static BackgroundToggle* b = new BackgroundToggle;
    return *b;
}

// A toggle still running when the program ends is waited for before the
// memory it uses goes.
void finish_at_exit() { background().Finish(false); }

unsigned long next_outline_mark = 0;

}  // namespace

void FinishBackgroundToggle() { background().Finish(); }

bool BackgroundToggleRunning() { return background().target != nullptr; }

RotatedFrame::RotatedFrame() : winpos(0.0, 0.0), windir(0.0), tvl(nullptr), outline_mark(++next_outline_mark) {}

RotatedFrame::~RotatedFrame() {
    BackgroundToggle& b = background();
    if (b.source == this && edges) {
        // Still read by the toggle: it goes when that is done.
        b.orphan = std::move(edges);
        b.source = nullptr;
    }
    if (b.Involves(this)) b.Finish(false);
    delete tvl;
}

void RotatedFrame::SettleToggle() const {
    BackgroundToggle& b = background();
    if (b.Involves(this)) b.Finish();
}

bool RotatedFrame::Toggling() const { return background().target == this; }

bool RotatedFrame::HasOutline() const { return Toggling() || OutlineSize() > 0; }

int RotatedFrame::OutlineSize() const {
    if (Toggling()) SettleToggle();
    return outline_stale ? edges->EdgeCount() : vl ? vl->Len() : 0;
}

void RotatedFrame::OutlineChanged() {
    SettleToggle();
    outline_stale = false;
    edges.reset();
    MarkOutlineChange();
}

void RotatedFrame::MarkOutlineChange() { outline_mark = ++next_outline_mark; }

bool RotatedFrame::MeetKnown(const RotatedFrame* obj) const {
    return met_frame == obj && met_marks[0] == outline_mark && met_marks[1] == obj->outline_mark;
}

bool RotatedFrame::ToggleInBackground(RotatedFrame* obj, bool met) {
    // Below this many points of obj's the toggle costs less than starting
    // a thread.
    const int kBackgroundFrom = 2048;
    if (!met) return false;
    const int n = obj->OutlineSize();
    OutlineEdges& e = Edges();
    // Fewer edges here than obj has could all cancel, leaving nothing: a
    // join that is then refused, which must be known at once.
    if (n < kBackgroundFrom || e.EdgeCount() <= n) return false;
    BackgroundToggle& b = background();
    b.Finish();
    ImageBox box = e.Box();
    box.Add(obj->Box());
    OutlineEdges* into = &e;
    std::function<void()> job;
    if (obj->outline_stale) {
        const OutlineEdges* from = obj->edges.get();
        job = [into, from] { into->Toggle(*from); };
        b.source = obj;
    } else {
        b.copy = std::make_unique<Vec2List>(*obj->vl);
        const Vec2List* from = b.copy.get();
        const Vec2 c = obj->center;
        job = [into, from, c] { into->Toggle(*from, c); };
    }
    b.target = this;
    static const bool registered = std::atexit(finish_at_exit) == 0;
    (void)registered;
    try {
        b.worker = std::thread([&b, job] {
            try {
                job();
            } catch (...) {
                b.failed = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        b.Finish();
        return false;  // no thread: toggled here
    }
    merged_box = box;
    return true;
}

void RotatedFrame::Init(const PieceFrameSetup& pfs) {
    PieceFrame::Init(pfs);
    OutlineChanged();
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
    const Vec2List& outline = GetPolyLine();
    const int n = outline.Len();
    if (!tvl || tvl->alloc_len < n) {
        const int room = tvl ? std::max(n, tvl->alloc_len + tvl->alloc_len / 2) : n;
        delete tvl;
        tvl = new Vec2List(room);
    }
    Real c, s;
    turn_of(windir, &c, &s);
    tvl->SetTurned(outline, page != 0, c, s);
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

OutlineEdges& RotatedFrame::Edges() {
    SettleToggle();
    if (!edges) {
        edges = std::make_unique<OutlineEdges>();
        edges->Assign(*vl, center);
    }
    return *edges;
}

ImageBox RotatedFrame::Box() {
    if (Toggling()) return merged_box;
    return edges ? edges->Box() : BoxOf(*vl, center);
}

void RotatedFrame::BuildOutline() {
    SettleToggle();
    outline_stale = false;
    edges->Build(vl, center);
}

int RotatedFrame::FindStartForJoin(RotatedFrame* obj) {
    if (!HasOutline() || !obj->HasOutline() || Apart(Box(), obj->Box())) return -1;
    // The points of the shorter outline looked up among the other's.
    const bool obj_smaller = obj->OutlineSize() <= OutlineSize();
    RotatedFrame* big = obj_smaller ? this : obj;
    RotatedFrame* small = obj_smaller ? obj : this;
    OutlineEdges& e = big->Edges();
    const bool meet = small->outline_stale ? e.SharesPoint(*small->edges)
                                           : e.SharesPoint(*small->vl, small->center);
    met_frame = meet ? obj : nullptr;
    met_marks[0] = outline_mark;
    met_marks[1] = obj->outline_mark;
    return meet ? 0 : -1;
}

int RotatedFrame::DoJoin(RotatedFrame* obj, int i, int swap) {
    // The merge itself finds whether the outlines share a point, as it
    // looks up every point of the smaller one: no start search again here.
    if (i != 0 || !HasOutline() || !obj->HasOutline() || Apart(Box(), obj->Box())) return 0;
    // A copy: the merge may exchange the outlines and centres of the two frames.
    const RotatedFrame* k = swap ? obj : this;
    MergeStarts(obj);
    return Merge(obj, Placement{k->winpos, k->windir, k->page, k->center});
}

void RotatedFrame::ExchangeOutlines(RotatedFrame* obj) {
    SettleToggle();
    obj->SettleToggle();
    MarkOutlineChange();
    obj->MarkOutlineChange();
    std::swap(center, obj->center);
    std::swap(vl, obj->vl);
    std::swap(edges, obj->edges);
    std::swap(outline_stale, obj->outline_stale);
}

// Toggles the smaller outline into the bigger one's boundary (exchanged
// into this frame first when it is obj's), and places the result as keep
// says. Two outlines without a point in common, or that would leave
// nothing, are not joined.
int RotatedFrame::Merge(RotatedFrame* obj, const Placement& keep) {
    const bool met = MeetKnown(obj);
    const bool exchange = obj->join_count > join_count;
    if (exchange) ExchangeOutlines(obj);
    if (!ToggleInBackground(obj, met)) {
        OutlineEdges& e = Edges();
        // A merged group's boundary goes in as it is, its outline unbuilt.
        const bool toggled =
                obj->outline_stale ? e.Toggle(*obj->edges, true) : e.Toggle(*obj->vl, obj->center, true);
        if (!toggled) {
            if (exchange) ExchangeOutlines(obj);
            return 0;
        }
    }
    join_count += obj->join_count;
    MarkOutlineChange();
    obj->MarkOutlineChange();

    // The new centre is the middle of the box of both outlines (the merged
    // outline's box, as the extreme points of a region lie on its boundary,
    // unless an outline crosses itself); the tile
    // goes where the kept placement puts that image point.
    const ImageBox b = Box();
    const Vec2 nc = (Vec2(b.x0, b.y0) + Vec2(b.x1, b.y1)) / 2;
    winpos = keep.pos - Place(keep.center - nc, keep.page, keep.dir);
    center = nc;
    outline_stale = true;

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
    ftvl = new Vec2List(GetPolyLine(), m);
    itm = new Mat2(!m);
    DirectionChanged();
}

void FlipFrame::StopFlip() {
    delete ftvl;
    delete itm;
    ftvl = nullptr;
    itm = nullptr;
}
