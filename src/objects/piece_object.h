// Tiles as members of the object stack: hit and intersection tests,
// painting, pan and zoom (PieceObject), and every change of a tile on the
// screen with its repaint rule and animations (DBPieceObject).
#ifndef OBJECTS_PIECE_OBJECT_H
#define OBJECTS_PIECE_OBJECT_H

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
    // The tile's own desktop window in shape mode, else 0.
    Window GetWindow() override { return swin; }

private:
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
        Vec2List set_vl{0};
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
    int JoinExtent(int* ex1, int* ey1, int* ex2, int* ey2) override;
    int GetExtent(int* ex1, int* ey1, int* ex2, int* ey2) override;

    void Move(const Vec2& pos);
    void Turn(const Real& a);
    void MoveTurn(const Vec2& pos, const Real& a);
    void AdjustDirection();
    void TurnOver(const Real& d);
    void FlipOver(const Vec2& pos);

private:
    // One half of the animated turn-over about the axis through wpos, the
    // tile's centre at wpos -/+ mdir times the squash; StartFlip(axis_angle).
    void FlipHalf(const Vec2& wpos, const Vec2& mdir, double axis_angle, bool back, double fliptime,
                  double fs);
};

#endif
