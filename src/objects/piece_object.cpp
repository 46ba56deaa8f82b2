#include "objects/piece_object.h"

#include <algorithm>
#include <cmath>

#include "base/clock.h"
#include "base/handles.h"
#include "base/quit_request.h"
#include "base/settings.h"

namespace {
const double kDegPerRad = 57.29577951308232;

// The squash factor at which a turn-over changes the page. A value of 0 or
// below would make the flip mapping singular, one above 1 would stretch the
// tile instead of squashing it, so it is kept within [0.05, 1].
double effective_flipsave() {
    double fs = flipsave;
    if (!(fs >= 0.05)) fs = 0.05;
    if (fs > 1) fs = 1;
    return fs;
}

// The length of an animation: at most kMaxAnimationSeconds, so no setting
// makes one run for ever (0 or below, or not a number: none).
double animation_time(double t) { return t > kMaxAnimationSeconds ? kMaxAnimationSeconds : t; }
}  // namespace

// ---------------------------------------------------------------- PieceObject

PieceObject::PieceObject() {}
PieceObject::~PieceObject() {}

int PieceObject::Intersects(int x, int y, int w, int h) {
    if (winx + swidth < x || x + w < winx || winy + sheight < y || y + h < winy) return 0;
    return 1;
}

void PieceObject::PositionChanged() {
    WindowPiece::PositionChanged();
    UpdateBox();
}

void PieceObject::DirectionChanged() {
    stale = false;
    WindowPiece::DirectionChanged();
    UpdateBox();
}

int PieceObject::IsInside(int x, int y) {
    if (x < winx || x >= winx + swidth || y < winy || y >= winy + sheight) return 0;
    Refresh();
    return ShadowedPiece::IsInside(x, y) ? 2 : 1;
}

void PieceObject::ExposeRegion(int x, int y, int, int) {
    Refresh();
    if (!mystack || !mystack->dbmap || !shadowmask) return;
    if (composite && mystack->dbpict) {
        XRenderComposite(dpy, PictOpOver, composite, None, mystack->dbpict, group.rx, group.ry, 0, 0, winx - x,
                         winy - y, swidth, sheight);
        return;
    }
    if (!shadowmap) return;
    XSetClipMask(dpy, gc, shadowmask);
    XSetClipOrigin(dpy, gc, winx - x, winy - y);
    XCopyArea(dpy, shadowmap, mystack->dbmap, gc, 0, 0, swidth, sheight, winx - x, winy - y);
}

void PieceObject::ExposeWindowRegion(unsigned long window, int x, int y, int w, int h) {
    if (!swin || window != swin || !shadowmap) return;
    RedrawArea(x, y, w, h);
}

void PieceObject::MergeStarts(RotatedFrame* obj) {
    before_merge.winpos = winpos;
    before_merge.center = center;
    before_merge.obj_winpos = obj->winpos;
    before_merge.obj_center = obj->center;
    before_merge.join_count = join_count;
    before_merge.obj_outline = obj->vl;
    before_merge.outline.len = 0;
    before_merge.had_images = join_count > 1 && HasGroupImages();
    if (before_merge.had_images) {
        before_merge.own_shift_x = winx - group.ax - group.fx0;
        before_merge.own_shift_y = winy - group.ay - group.fy0;
    }
    // Where obj shows its image pixels on the screen, when it draws from
    // group images.
    PieceObject* other = dynamic_cast<PieceObject*>(obj);
    before_merge.obj_shown = other && other->join_count > 1 && other->HasGroupImages();
    if (before_merge.obj_shown) {
        before_merge.obj_shift_x = other->winx - other->group.ax - other->group.fx0;
        before_merge.obj_shift_y = other->winy - other->group.ay - other->group.fy0;
    }
    before_merge.between_known = false;
    if (other && mystack)
        before_merge.between_known =
            mystack->BoxesBetween(this, other, other->winx, other->winy, other->winx + other->swidth,
                                  other->winy + other->sheight, &before_merge.between_boxes, &before_merge.between);
    if (join_count < obj->join_count && !before_merge.had_images) {
        before_merge.outline = GetPolyLine();
        before_merge.outline_center = center;
    }
}

bool PieceObject::HasGroupImages() const {
    return !stale && !shapes && composite && group.valid && group.lean && GroupFrameApplies();
}

// The bigger of the two groups keeps its images, at 0 degrees on the front
// page, and the smaller one's outline is drawn into them; when the bigger
// one is obj, this tile takes its images over first. Everything else is
// rebuilt.
void PieceObject::MergeDone(RotatedFrame* obj) {
    join_in_place = false;
    join_took_images = false;
    join_took_over = false;
    join_own_in_place = false;
    PieceObject* other = dynamic_cast<PieceObject*>(obj);
    const bool keep_own = before_merge.join_count > 1 && before_merge.join_count >= obj->join_count &&
                          obj->vl == before_merge.obj_outline && HasGroupImages();
    const bool take_other = !keep_own && before_merge.join_count < obj->join_count && other &&
                            other->HasGroupImages() && !stale && GroupFrameApplies();
    if (!keep_own && !take_other) {
        DirectionChanged();
        return;
    }
    bool stays = false;
    std::vector<XRectangle> r;
    // Where obj's images went, when they were taken in.
    XRectangle placed{0, 0, 0, 0};
    if (keep_own) {
        MoveGroupAnchor(before_merge.winpos, before_merge.center, &stays);
        // A group with its images takes them in; a tile is drawn in.
        join_took_images = other && other->HasGroupImages();
        if (join_took_images)
            AddGroupImages(other, &r, &placed);
        else
            AddToGroup(obj->GetPolyLine(), obj->center, &r);
    } else {
        TakeGroupImages(other);
        join_took_over = true;
        MoveGroupAnchor(before_merge.obj_winpos, before_merge.obj_center, &stays);
        join_took_images = true;
        // This tile's own part now shows where the taken images put it: its
        // whole place is painted, as when it is drawn in, unless they show
        // its image pixels where it showed them.
        if (before_merge.had_images) {
            AddGroupImages(other, &r, &placed);
            join_own_in_place = winx - group.ax - group.fx0 == before_merge.own_shift_x &&
                                winy - group.ay - group.fy0 == before_merge.own_shift_y;
            if (!join_own_in_place) r.assign(1, placed);
        } else
            AddToGroup(before_merge.outline, before_merge.outline_center, &r);
    }
    TurnedOutlineIsStale();
    UpdateBox();
    join_in_place = stays;
    // obj's part shows as it did only where this tile shows image pixels
    // where obj showed them (positions truncated either side of a pixel
    // can put them one apart).
    const bool obj_in_place = before_merge.obj_shown && winx - group.ax - group.fx0 == before_merge.obj_shift_x &&
                              winy - group.ay - group.fy0 == before_merge.obj_shift_y;
    // Images taken in from a group that moved to fit (a join that follows
    // another in one drop snaps it over): its whole new place is painted.
    if (keep_own && join_took_images && !obj_in_place) r.assign(1, placed);
    join_took_images = join_took_images && obj_in_place;
    join_changed.clear();
    for (const XRectangle& c : r)
        join_changed.push_back(
            XRectangle{static_cast<short>(winx + c.x), static_cast<short>(winy + c.y), c.width, c.height});
}

void PieceObject::BuildLater() {
    if (stale || shadowmask) return;  // left already, or built (a restored game)
    if (shapes || GroupFrameApplies()) {
        DirectionChanged();
        return;
    }
    LeaveUnbuilt();
    UpdateBox();
}

void PieceObject::LeaveUnbuilt() {
    DropImages();
    ShadowedPiece::PlaceOutline();
    stale = true;
}

void PieceObject::PanView(int ox, int oy) {
    winpos -= Vec2(ox, oy);
    PositionChanged();
}

void PieceObject::ScaleForZoom(const Vec2& mid, int zoom) {
    // The outline the last step set is the anchor's times that step's
    // factor: compared as such, no copy of it is kept.
    const Vec2List& outline = GetPolyLine();
    const bool untouched = anchor.valid && anchor.mid == mid && winpos == anchor.set_winpos &&
                           center == anchor.set_center && outline.IsScaled(anchor.vl, anchor.set_f);
    if (!untouched) {
        anchor.valid = true;
        anchor.zoom = zoom_factor;
        anchor.mid = mid;
        anchor.winpos = winpos;
        anchor.center = center;
        anchor.vl.CopyPoints(outline);
    }
    const double f = (double)zoom / (double)anchor.zoom;
    center = anchor.center * f;
    vl->SetScaled(anchor.vl, f);  // in the outline's own storage
    OutlineChanged();
    winpos = (anchor.winpos - mid) * f + mid;
    anchor.set_winpos = winpos;
    anchor.set_center = center;
    anchor.set_f = f;
}

void PieceObject::ZoomView(int x, int y, int chg) {
    ScaleForZoom(Vec2(x, y), zoom_factor + chg);
    group.valid = false;  // a new size: a new anchor
    if (shapes || GroupFrameApplies()) {
        // Every tile window shows at once, and a group's frame comes from
        // its images: rebuild now.
        PositionChanged();
        DirectionChanged();
        return;
    }
    LeaveUnbuilt();
    PositionChanged();
}

// -------------------------------------------------------------- DBPieceObject

int DBPieceObject::x1 = 0;
int DBPieceObject::y1 = 0;
int DBPieceObject::x2 = 0;
int DBPieceObject::y2 = 0;

DBPieceObject::DBPieceObject() {}
DBPieceObject::~DBPieceObject() {}

void DBPieceObject::StoreExtent() { DBPieceObject::GetExtent(&x1, &y1, &x2, &y2); }

void DBPieceObject::JoinExtent() { DBPieceObject::JoinExtent(&x1, &y1, &x2, &y2); }

void DBPieceObject::UpdateExtent() {
    JoinExtent();
    if (mystack) mystack->ExposeRegion(x1, y1, x2 - x1, y2 - y1);
}

namespace {
// Whether row y of a depth-1 image has a set pixel in x1 <= x < x2.
bool row_has_set_pixel(const XImage* img, int y, int x1, int x2) {
    const unsigned char* row = reinterpret_cast<const unsigned char*>(img->data) + static_cast<size_t>(y) * img->bytes_per_line;
    const bool lsb = img->bitmap_bit_order == LSBFirst;
    for (int x = x1 + img->xoffset, end = x2 + img->xoffset; x < end; ++x) {
        const unsigned char byte = row[x >> 3];
        if (!byte) {
            x |= 7;  // the rest of an empty byte
            continue;
        }
        if (byte & (lsb ? 1u << (x & 7) : 0x80u >> (x & 7))) return true;
    }
    return false;
}
}  // namespace

void DBPieceObject::BoxesOverMask(const ReliefMask& under, int mx1, int my1, int mx2, int my2,
                                  const std::vector<ObjectStack::Box>& boxes, std::vector<ObjectStack::Box>* hit) {
    hit->clear();
    mx1 = std::max(mx1, under.x);
    my1 = std::max(my1, under.y);
    mx2 = std::min(mx2, under.x + under.w);
    my2 = std::min(my2, under.y + under.h);
    // Only the part of the mask under the boxes is read back.
    int ux1 = mx2, uy1 = my2, ux2 = mx1, uy2 = my1;
    for (const ObjectStack::Box& b : boxes) {
        if (b.Empty()) continue;
        ux1 = std::min(ux1, b.x1);
        uy1 = std::min(uy1, b.y1);
        ux2 = std::max(ux2, b.x2);
        uy2 = std::max(uy2, b.y2);
    }
    mx1 = std::max(mx1, ux1);
    my1 = std::max(my1, uy1);
    mx2 = std::min(mx2, ux2);
    my2 = std::min(my2, uy2);
    if (boxes.empty() || mx2 <= mx1 || my2 <= my1 || !under.mask) return;
    XImage* img = XGetImage(dpy, under.mask, mx1 - under.x + under.rx, my1 - under.y + under.ry, mx2 - mx1, my2 - my1,
                            1, XYPixmap);
    if (!img) {
        hit->push_back(ObjectStack::Box{mx1, my1, mx2, my2});
        return;
    }
    for (const ObjectStack::Box& b : boxes) {
        const int bx1 = std::max(b.x1, mx1), by1 = std::max(b.y1, my1);
        const int bx2 = std::min(b.x2, mx2), by2 = std::min(b.y2, my2);
        if (bx2 <= bx1) continue;
        for (int y = by1; y < by2; ++y)
            if (row_has_set_pixel(img, y - my1, bx1 - mx1, bx2 - mx1)) {
                hit->push_back(ObjectStack::Box{bx1, by1, bx2, by2});
                break;
            }
    }
    XDestroyImage(img);
}

void DBPieceObject::BetweenOverMask(const ReliefMask& under, int mx1, int my1, int mx2, int my2,
                                    std::vector<XRectangle>* parts) {
    std::vector<ObjectStack::Box> small;
    const std::vector<ObjectStack::Box>& boxes = before_merge.between_boxes;
    for (size_t i = 0; i < boxes.size(); ++i) {
        ObjectStack::Box b = boxes[i];
        b.x1 = std::max({b.x1, mx1, under.x});
        b.y1 = std::max({b.y1, my1, under.y});
        b.x2 = std::min({b.x2, mx2, under.x + under.w});
        b.y2 = std::min({b.y2, my2, under.y + under.h});
        if (b.Empty()) continue;
        DBPieceObject* m = dynamic_cast<DBPieceObject*>(before_merge.between[i]);
        // Reading a large member's relief mask pays off; a small box is
        // taken whole when this relief mask reaches under it.
        if (!m || !m->shadowmask || static_cast<long long>(b.x2 - b.x1) * (b.y2 - b.y1) < 96 * 96) {
            small.push_back(b);
            continue;
        }
        b.x1 = std::max(b.x1, m->winx);
        b.y1 = std::max(b.y1, m->winy);
        b.x2 = std::min(b.x2, m->winx + m->swidth);
        b.y2 = std::min(b.y2, m->winy + m->sheight);
        if (b.Empty()) continue;
        const int w = b.x2 - b.x1, h = b.y2 - b.y1;
        const Pixmap both = XCreatePixmap(dpy, RootWindow(dpy, scr), w, h, 1);
        XCopyArea(dpy, under.mask, both, gcb, b.x1 - under.x + under.rx, b.y1 - under.y + under.ry, w, h, 0, 0);
        XSetFunction(dpy, gcb, GXand);
        XCopyArea(dpy, m->shadowmask, both, gcb, b.x1 - m->winx + m->group.rx, b.y1 - m->winy + m->group.ry, w, h, 0,
                  0);
        XSetFunction(dpy, gcb, GXcopy);
        BlockRuns(both, w, h, b.x1, b.y1, parts);
        XFreePixmap(dpy, both);
    }
    std::vector<ObjectStack::Box> hits;
    BoxesOverMask(under, mx1, my1, mx2, my2, small, &hits);
    for (const ObjectStack::Box& b : hits)
        parts->push_back(XRectangle{static_cast<short>(b.x1), static_cast<short>(b.y1),
                                    static_cast<unsigned short>(b.x2 - b.x1), static_cast<unsigned short>(b.y2 - b.y1)});
}

void DBPieceObject::MergeStarts(RotatedFrame* obj) {
    PieceObject::MergeStarts(obj);
    // The masks read back for the members between are those of the
    // absorbed tile and the members themselves, which the join does not
    // change: read now, the reads need not wait for the server to draw the
    // join first. Only where this tile will likely keep its images and take
    // the absorbed one's in, as the join then asks for them.
    between_read_early = false;
    between_early.clear();
    DBPieceObject* other = dynamic_cast<DBPieceObject*>(obj);
    if (!before_merge.between_known || !other || !other->shadowmask || !before_merge.had_images ||
        !before_merge.obj_shown || join_count < obj->join_count)
        return;
    BetweenOverMask(other->Relief(), x1, y1, x2, y2, &between_early);
    between_read_early = true;
}

void DBPieceObject::MergeDone(RotatedFrame* obj) {
    // The relief is rebuilt after the members between are read back (the
    // joined relief mask is already in place before that).
    hold_relief = true;
    PieceObject::MergeDone(obj);
    hold_relief = false;
    // Where this tile kept its images and took the absorbed one's in at
    // their place, only the absorbed part moved in the stacking order:
    // the members between change only over its relief, which is read
    // while it is still there. The joined relief reaches further (over
    // this tile's own part too) and would repaint more.
    join_between_found = false;
    join_between.clear();
    DBPieceObject* other = dynamic_cast<DBPieceObject*>(obj);
    if (join_in_place && join_took_images && !join_took_over && before_merge.between_known && other &&
        other->shadowmask) {
        if (between_read_early)
            join_between.swap(between_early);
        else
            BetweenOverMask(other->Relief(), x1, y1, x2, y2, &join_between);
        join_between_for = ObjectStack::Box{x1, y1, x2, y2};
        join_between_found = true;
    }
    RebuildHeldRelief();
}

void DBPieceObject::UpdateJoinExtent(int ox1, int oy1, int ox2, int oy2) {
    if (!join_in_place) {
        x1 = std::min(x1, ox1);
        y1 = std::min(y1, oy1);
        x2 = std::max(x2, ox2);
        y2 = std::max(y2, oy2);
        UpdateExtent();
        return;
    }
    // The group stayed where it showed: what the join drew changed, and
    // this tile's old rectangle where it took the absorbed one's images
    // over (its own part may now lie a pixel apart). The absorbed tile's
    // part, drawn from images that showed it at the same place, changed
    // only where a member stacked between the two shows over it, now that
    // it lies at this tile's level; else its whole rectangle is painted.
    // Each part is repainted on its own, not their bounding box: a long
    // seam crosses the whole group.
    if (!mystack) return;
    std::vector<XRectangle> parts = join_changed;
    auto add = [&](const ObjectStack::Box& b) {
        if (b.Empty()) return;
        parts.push_back(XRectangle{static_cast<short>(b.x1), static_cast<short>(b.y1),
                                   static_cast<unsigned short>(b.x2 - b.x1), static_cast<unsigned short>(b.y2 - b.y1)});
    };
    if (join_took_over && !join_own_in_place) add({ox1, oy1, ox2, oy2});
    if (join_between_found && join_between_for.x1 == x1 && join_between_for.y1 == y1 &&
        join_between_for.x2 == x2 && join_between_for.y2 == y2) {
        parts.insert(parts.end(), join_between.begin(), join_between.end());
    } else if (join_took_images && before_merge.between_known) {
        BetweenOverMask(Relief(), x1, y1, x2, y2, &parts);
    } else {
        add({x1, y1, x2, y2});
    }
    mystack->ExposeRects(parts);
}

int DBPieceObject::JoinExtent(int* ex1, int* ey1, int* ex2, int* ey2) {
    if (winx < *ex1) *ex1 = winx;
    if (winy < *ey1) *ey1 = winy;
    if (winx + swidth > *ex2) *ex2 = winx + swidth;
    if (winy + sheight > *ey2) *ey2 = winy + sheight;
    return 1;
}

int DBPieceObject::GetExtent(int* ex1, int* ey1, int* ex2, int* ey2) {
    *ex1 = winx;
    *ey1 = winy;
    *ex2 = winx + swidth;
    *ey2 = winy + sheight;
    return 1;
}

void DBPieceObject::Move(const Vec2& pos) {
    StoreExtent();
    SetPos(pos);
    UpdateExtent();
}

void DBPieceObject::Turn(const Real& a) {
    StoreExtent();
    SetDir(a);
    UpdateExtent();
}

void DBPieceObject::MoveTurn(const Vec2& pos, const Real& a) {
    StoreExtent();
    SetPos(pos);
    SetDir(a);
    UpdateExtent();
}

void DBPieceObject::AdjustDirection() {
    StoreExtent();
    if (AdjustDir()) UpdateExtent();
}

void DBPieceObject::TurnOver(const Real& d) {
    XDefineCursor(dpy, win, no_cursor);
    XFlush(dpy);
    double start_windir = windir;
    double a = std::fmod(d - start_windir + 360, 360);
    if (a > 180) a -= 360;

    // A quit request (key, close, interrupt) ends the animation at once; the
    // tile still reaches its final direction.
    const double turntime = animation_time(turntimedelta * join_count + turntimebase);
    if (join_count <= maxturntiles && turntime > 0) {
        double turnstart = GetCurrentTime(1) - 0.1;
        double loop = 0.1;
        while (loop < 0.9 && !quit_requested()) {
            StoreExtent();
            SetDir(start_windir + loop * a);
            UpdateExtent();
            XSync(dpy, False);
            loop = (GetCurrentTime(1) - turnstart) / turntime;
        }
    }
    StoreExtent();
    SetDir(d);
    UpdateExtent();
}

// The front half shrinks from 0.9 while the squash is at least fs, the
// centre on the near side of the axis; the back half grows from fs while
// the squash is below 0.9, on the far side. The back half's first frame is
// drawn whatever its squash, and its repaint joins the extent stored
// before the page changed, so that it also clears the last front frame.
void DBPieceObject::FlipHalf(const Vec2& wpos, const Vec2& mdir, double axis_angle, bool back,
                             double fliptime, double fs) {
    auto goes_on = [&](double squash) { return back ? squash < 0.9 : squash >= fs; };
    double flipstart = GetCurrentTime(1);
    StartFlip(axis_angle);
    double loop = back ? fs : 0.9;
    for (int frame = 0; (back && frame == 0) || (goes_on(loop) && !quit_requested()); frame++) {
        if (!back || frame > 0) StoreExtent();
        SetPos(back ? wpos + mdir * loop : wpos - mdir * loop);
        SetFlip(loop);
        UpdateExtent();
        XSync(dpy, False);
        double done = (GetCurrentTime(1) - flipstart) / fliptime;
        loop = back ? done + fs : 1 - done;
    }
}

void DBPieceObject::FlipOver(const Vec2& pos) {
    XDefineCursor(dpy, win, no_cursor);
    XFlush(dpy);

    Vec2 wpos = pos;
    double wa = Vec2Zero.AngleRadial(pos - winpos) * kDegPerRad;
    if (std::fmod(windir + 5, 90) < 10) {
        // Close to a right angle: the axis is made horizontal or vertical.
        int quart = ((int)(std::fmod(wa + 45, 360) / 45)) & 2;
        if (quart == 0) {
            wpos = Vec2(pos.X(), winpos.Y());
        } else {
            wpos = Vec2(winpos.X(), pos.Y());
        }
        wa = Vec2Zero.AngleRadial(wpos - winpos) * kDegPerRad;
    }
    Vec2 mdir = wpos - winpos;
    Vec2 newpos = wpos + mdir;
    double newdir = (wa + 90) - (windir - (wa + 90)) + 180;

    // As for a turn, a quit request ends the animation at once.
    const double fliptime = animation_time(fliptimedelta * join_count + fliptimebase);
    if (join_count > maxfliptiles || !(fliptime > 0)) {
        StoreExtent();
        FlipPage();
        SetPos(newpos);
        SetDir(newdir);
    } else {
        const double fs = effective_flipsave();
        FlipHalf(wpos, mdir, Vec2Zero.AngleRadial(mdir), false, fliptime, fs);
        StoreExtent();
        FlipPage();
        SetDir(newdir);
        FlipHalf(wpos, mdir, Vec2Zero.AngleRadial(wpos - newpos), true, fliptime, fs);
        StoreExtent();
        SetPos(newpos);
        StopFlip();
        DirectionChanged();
    }
    UpdateExtent();
}
