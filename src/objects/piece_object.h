// Tiles as members of the object stack: hit and intersection tests,
// painting, pan and zoom (PieceObject), and every change of a tile on the
// screen with its repaint rule and animations (DBPieceObject).
#ifndef OBJECTS_PIECE_OBJECT_H
#define OBJECTS_PIECE_OBJECT_H

#include <vector>

#include "geom/real.h"
#include "geom/vec2.h"
#include "objects/pieces.h"
#include "stack/stack.h"

class PieceObject : public WindowPiece, public Object {
public:
    PieceObject();
    virtual ~PieceObject();

    void ExposeRegion(int x, int y, int w, int h) override;
    void ExposeWindowRegion(unsigned long window, int x, int y, int w, int h) override;
    int Intersects(int x, int y, int w, int h) override;
    int IsInside(int x, int y) override;
    void PanView(int ox, int oy) override;
    void ZoomView(int x, int y, int chg) override;
    void PositionChanged() override;
    void DirectionChanged() override;
    bool PaintsOnCanvas() override { return CanPaintOnCanvas(); }
    void PaintOnCanvas(const TableCanvas& canvas) override { ShadowedPiece::PaintOnCanvas(canvas); }
    // Builds mask, picture and relief if a zoom left them for later.
    void Refresh() {
        if (stale) DirectionChanged();
    }
    bool Unbuilt() override { return stale; }
    // A tile placed but not built: leaves mask, picture and relief to be
    // built when it is first painted or pressed, as a zoom does (at once
    // where a zoom would). A built tile stays as it is.
    void BuildLater();
    // The tile's own desktop window in shape mode, else 0.
    Window GetWindow() override { return swin; }

protected:
    void MergeStarts(RotatedFrame* obj) override;
    void MergeDone(RotatedFrame* obj) override;

    // Set by the last join: whether the tile kept its images and its place
    // on the screen and only drew what it gained, within join_changed
    // (window coordinates).
    bool join_in_place = false;
    std::vector<XRectangle> join_changed;
    // And whether the absorbed tile's part is drawn from images that
    // showed it: its own, taken over or taken in.
    bool join_took_images = false;
    // And whether it took the absorbed tile's images over as its own.
    bool join_took_over = false;
    // And whether, doing so, its own part kept its place in them.
    bool join_own_in_place = false;

    void UpdateBox() { SetBox(winx, winy, winx + swidth, winy + sheight); }

    // Whether this tile's images can go on as a group's images.
    bool HasGroupImages() const;
    struct BeforeMerge {
        Vec2 winpos, center, obj_winpos, obj_center;
        int join_count = 0;
        const Vec2List* obj_outline = nullptr;
        bool had_images = false;  // this tile's group images could go on
        // obj draws from group images, showing image pixel (x, y) at
        // window pixel (x + obj_shift_x, y + obj_shift_y).
        bool obj_shown = false;
        int obj_shift_x = 0, obj_shift_y = 0;
        // The same for this tile's own group images, when it had them.
        int own_shift_x = 0, own_shift_y = 0;
        // The members stacked between this tile and obj over obj's box,
        // with their boxes cut to it; known false when anything may lie
        // there.
        bool between_known = false;
        std::vector<ObjectStack::Box> between_boxes;
        std::vector<Object*> between;
        // This tile's outline and centre when it is the smaller one
        // without such images.
        Vec2List outline{0};
        Vec2 outline_center;
    } before_merge;

private:

    // Set by a zoom: the placement is current but mask, picture and relief
    // are not built yet. They are built when the tile is first painted or
    // pressed, so a zoom costs the tiles in view, not the whole table.
    bool stale = false;
    // Drops the images and places the outline only: the tile goes stale.
    void LeaveUnbuilt();

    // Sets centre, outline and position for zoom level `zoom` about `mid`.
    void ScaleForZoom(const Vec2& mid, int zoom);
    // The geometry at the level where the tile last changed other than by
    // zooming: every level's geometry is derived from it in one step, so a
    // return to a level restores exactly the values it had there.
    struct ZoomAnchor {
        bool valid = false;
        int zoom = 0;
        Vec2 mid, winpos, center;
        Vec2List vl{0};
        Vec2 set_winpos, set_center;  // what the last zoom step set
        Real set_f = 1.0;             // and the factor it applied to vl
    } anchor;
};

class DBPieceObject : public PieceObject {
public:
    DBPieceObject();
    virtual ~DBPieceObject();

    // The pending repaint rectangle shared by all tiles (x2, y2 exclusive).
    static int x1, y1, x2, y2;

    void StoreExtent();
    void JoinExtent();
    void UpdateExtent();
    // After this tile absorbed another: repaints the pending rectangle
    // together with what the join changed; (ox1, oy1)-(ox2, oy2) is this
    // tile's rectangle before the join. The members stacked between the
    // two tiles are those the join found before the merge.
    void UpdateJoinExtent(int ox1, int oy1, int ox2, int oy2);
    int JoinExtent(int* ex1, int* ey1, int* ex2, int* ey2) override;
    int GetExtent(int* ex1, int* ey1, int* ex2, int* ey2) override;

    void Move(const Vec2& pos);
    void Turn(const Real& a);
    void MoveTurn(const Vec2& pos, const Real& a);
    void AdjustDirection();
    void TurnOver(const Real& d);
    void FlipOver(const Vec2& pos);

protected:
    void MergeStarts(RotatedFrame* obj) override;
    void MergeDone(RotatedFrame* obj) override;

private:
    // A tile's relief mask as it lies in the window: relief pixel (0, 0)
    // at window (x, y) and at (rx, ry) of the pixmap, w x h.
    struct ReliefMask {
        Pixmap mask = 0;
        int x = 0, y = 0, w = 0, h = 0, rx = 0, ry = 0;
    };
    ReliefMask Relief() const { return {shadowmask, winx, winy, swidth, sheight, group.rx, group.ry}; }
    // The boxes, cut to the window rectangle mx1 <= x < mx2, my1 <= y <
    // my2, under which the relief mask has a pixel set there.
    static void BoxesOverMask(const ReliefMask& under, int mx1, int my1, int mx2, int my2,
                              const std::vector<ObjectStack::Box>& boxes, std::vector<ObjectStack::Box>* hit);
    // Where the members stacked between this tile and the one it absorbed
    // show over the relief `under`, window rectangles into *parts: a small
    // member's box where that relief reaches under it, a large one's
    // blocks where both relief masks are set.
    void BetweenOverMask(const ReliefMask& under, int mx1, int my1, int mx2, int my2, std::vector<XRectangle>* parts);
    // Those parts over the absorbed tile's own relief, found by the join
    // while that tile was still there (only its part changed its place in
    // the stacking order), for the pending rectangle join_between_for.
    bool join_between_found = false;
    std::vector<XRectangle> join_between;
    ObjectStack::Box join_between_for{0, 0, 0, 0};
    // The same parts, read back before the join's drawing is queued when
    // the join is likely to keep this tile's images (else not read).
    bool between_read_early = false;
    std::vector<XRectangle> between_early;
    // One half of the animated turn-over about the axis through wpos, the
    // tile's centre at wpos -/+ mdir times the squash; StartFlip(axis_angle).
    void FlipHalf(const Vec2& wpos, const Vec2& mdir, double axis_angle, bool back, double fliptime,
                  double fs);
};

#endif
