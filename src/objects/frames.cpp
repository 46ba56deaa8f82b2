#include "objects/frames.h"

#include <cmath>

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
    return std::fabs(a.x_val - b.x_val) < 1e-10 && std::fabs(a.y_val - b.y_val) < 1e-10;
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
    const RotatedFrame* keep = swap ? obj : this;
    return Merge(obj, i, keep->winpos, keep->windir, keep->page, keep->center, 0);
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
    int count = 1 + s + e;
    int sj = ((j - s) % lt + lt) % lt;
    int ej = (j + e) % lt;

    if (sj == ej && count > 1) {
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
        while (k + 2 < vl->Len() && std::fabs((*vl)[k + 2].x_val - (*vl)[k].x_val) < 1e-10 &&
               std::fabs((*vl)[k + 2].y_val - (*vl)[k].y_val) < 1e-10) {
            vl->DelRange(k, k + 2, &k);
            if (k > 0) k--;
        }
    }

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
