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
