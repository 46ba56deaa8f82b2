// The geometry levels of a tile: the knob-and-socket outline around the
// tile centre, its place, direction and page on the table, the merging of
// joined outlines and the squashed outline of a tile being turned over.
// The rendering levels derive from FlipFrame.
#ifndef OBJECTS_FRAMES_H
#define OBJECTS_FRAMES_H

#include "geom/mat2.h"
#include "geom/real.h"
#include "geom/vec2.h"
#include "geom/vec2list.h"

#include <utility>
#include <vector>

// The recipe of one tile: corners relative to the centre, and per edge
// whether it has a knob, where it sits and to which side it bulges.
// Edge i runs from v[i] to v[(i + 1) % 4]: top, right, bottom, left.
class PieceFrameSetup {
public:
    Vec2 v[4];
    char left[4];
    Real pin[4];
    Vec2 center;

    // Half of the knob profile: along the edge and across it.
    static const Real spx[10];
    static const Real spy[10];

    // Nothing is set until Init.
    PieceFrameSetup() {}
    virtual ~PieceFrameSetup() {}

    // Corners top-left, top-right, bottom-right, bottom-left in image
    // coordinates; all four edges straight. left is not touched.
    void Init(const Vec2& tl, const Vec2& tr, const Vec2& br, const Vec2& bl);
    void SetPin(int i, int l, const Real& pd);
};

// The outline of a tile (or of joined tiles) in image coordinates relative
// to center, running clockwise on the screen from the top-left corner.
class PieceFrame {
public:
    Vec2 center;
    Vec2List* vl;
    int join_count;

    PieceFrame() : center(0.0, 0.0), vl(nullptr), join_count(1) {}
    virtual ~PieceFrame();
    PieceFrame(const PieceFrame&) = delete;
    PieceFrame& operator=(const PieceFrame&) = delete;

    virtual void PositionChanged() {}
    virtual void DirectionChanged() {}

    // Builds the outline from the recipe; called once on a fresh frame.
    Vec2List& Init(const PieceFrameSetup& pfs);
    Vec2List& GetPolyLine() { return *vl; }
    Vec2& Center() { return center; }

protected:
    // Whether point j of this outline and point i of obj's are the same
    // point of the image.
    int same_point(int j, PieceFrame* obj, int i);
};

// A tile with a front (page 0) and a back (page 1).
class TwinPieceFrame : public PieceFrame {
public:
    int page;

    TwinPieceFrame() : page(0) {}
    virtual void FlipPage();
};

// A tile placed on the table: centre at winpos, turned counter-clockwise on
// the screen by windir degrees, mirrored left to right on the back page.
class RotatedFrame : public TwinPieceFrame {
public:
    Vec2 winpos;
    Real windir;
    Vec2List* tvl;  // the placed outline, relative to winpos

    RotatedFrame() : winpos(0.0, 0.0), windir(0.0), tvl(nullptr) {}
    ~RotatedFrame() override;

    // The outline only; placing and turning come afterwards.
    void Init(const PieceFrameSetup& pfs);

    void SetPos(const Vec2& p);
    Vec2& GetPos() { return winpos; }
    // d > -360; stored in [0, 360).
    void SetDir(const Real& d);
    Real GetDir() const { return windir; }
    // Snaps the direction to a right angle when it is close to one.
    int AdjustDir();
    Vec2List& GetTPolyLine() {
        if (tvl_stale) RotatedFrame::DirectionChanged();
        return *tvl;
    }

    void PositionChanged() override {}
    void DirectionChanged() override;

    // Whether obj lies on the table where it fits to this tile.
    int CheckForJoin(RotatedFrame* obj);
    // The first point of obj's outline that this outline shares, or -1.
    int FindStartForJoin(PieceFrame* obj);
    // Takes obj's outline into this one, starting at obj's point i. With
    // swap 0 the result keeps this tile's place on the table, with 1 obj's.
    int DoJoin(RotatedFrame* obj, int i, int swap);

    // The window offset from winpos of image point p under the placement
    // (page, dir): mirror x on the back page, then turn.
    static Vec2 Place(const Vec2& p, int page, const Real& dir);

protected:
    // DoJoin calls MergeStarts before it changes anything and MergeDone,
    // in place of DirectionChanged, once the merged outline is placed. A
    // level that can draw just what obj added overrides both; MergeDone
    // may leave the turned outline to be rebuilt when next asked for.
    virtual void MergeStarts(RotatedFrame*) {}
    virtual void MergeDone(RotatedFrame*) { DirectionChanged(); }
    void TurnedOutlineIsStale() { tvl_stale = true; }

private:
    bool tvl_stale = false;

    // The walls that the last merge's clean-up left in the outline (links
    // to holes), as places (a, b); known only while the outline is the
    // list walls_of of walls_len points that the merge left.
    std::vector<std::pair<int, int>> walls;
    bool walls_known = false;
    const Vec2List* walls_of = nullptr;
    int walls_len = 0;

    // What the last FindStartForJoin found when it looked through this
    // outline: point i of obj's outline is first met at place j of this
    // one. The merge that follows uses j instead of searching for it again.
    struct StartFound {
        const Vec2List *vl = nullptr, *obj_vl = nullptr;
        int len = -1, obj_len = -1, i = -1, j = -1;
        Vec2 center, obj_center;
    } start_found;

    // Where a merged tile lies: image point center at pos on the table,
    // showing page, turned by dir.
    struct Placement {
        Vec2 pos;
        Real dir;
        int page;
        Vec2 center;
    };
    int Merge(RotatedFrame* obj, int i, const Placement& keep, int exchanged);
    // Exchanges outline, centre and known walls with obj.
    void ExchangeOutlines(RotatedFrame* obj);
};

// A placed tile that can be shown squashed along a direction, for the
// animation of turning it over.
class FlipFrame : public RotatedFrame {
public:
    Real mangle;   // squash direction in radians, as Vec2::AngleRadial
    Vec2List* ftvl;  // squashed outline relative to winpos, while flipping
    Mat2* itm;     // window offset from winpos -> outline point, while flipping

    FlipFrame() : mangle(0.0), ftvl(nullptr), itm(nullptr) {}
    ~FlipFrame() override;

    void StartFlip(const Real& direction) { mangle = direction; }
    // current is the squash factor, 1 for none; it must not be 0.
    void SetFlip(const Real& current);
    void StopFlip();
    Vec2List& GetTPolyLine() { return ftvl ? *ftvl : RotatedFrame::GetTPolyLine(); }
};

#endif
