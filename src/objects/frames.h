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
#include "objects/outline_merge.h"

#include <memory>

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
// to center, running clockwise on the screen; a tile's starts at its
// top-left corner.
class PieceFrame {
public:
    Vec2 center;
    // The outline. A join may leave it out of date (outline_stale) and keep
    // the group's boundary elsewhere: read it through GetPolyLine.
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
    Vec2List& GetPolyLine() {
        if (outline_stale) BuildOutline();
        return *vl;
    }
    Vec2& Center() { return center; }

protected:
    bool outline_stale = false;
    // Makes vl current; called by GetPolyLine while outline_stale.
    virtual void BuildOutline() { outline_stale = false; }
};

// A tile with a front (page 0) and a back (page 1).
class TwinPieceFrame : public PieceFrame {
public:
    int page;

    TwinPieceFrame() : page(0) {}
    virtual void FlipPage();
};

// Waits for the toggle of a big join that may still run on a thread of its
// own (the program calls it when idle; every reader of a boundary waits
// for it anyway).
void FinishBackgroundToggle();
// Whether such a toggle was started and not yet waited for.
bool BackgroundToggleRunning();

// A tile placed on the table: centre at winpos, turned counter-clockwise on
// the screen by windir degrees, mirrored left to right on the back page.
class RotatedFrame : public TwinPieceFrame {
public:
    Vec2 winpos;
    Real windir;
    Vec2List* tvl;  // the placed outline, relative to winpos

    RotatedFrame();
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
    // 0 when obj's outline shares a point with this one, else -1.
    int FindStartForJoin(RotatedFrame* obj);
    // Takes obj's outline into this one when they share a point; i is what
    // FindStartForJoin answered (below 0: nothing is done). With swap 0 the
    // result keeps this tile's place on the table, with 1 obj's.
    int DoJoin(RotatedFrame* obj, int i, int swap);
    // Whether the outline holds a point, without building it.
    bool HasOutline() const;
    // The number of points of the outline, without building it.
    int OutlineSize() const;
    // To be called after vl was changed other than by a join: the
    // boundary kept for joins is made afresh from it when next needed.
    void OutlineChanged();

    // The window offset from winpos of image point p under the placement
    // (page, dir): mirror x on the back page, then turn.
    static Vec2 Place(const Vec2& p, int page, const Real& dir);

protected:
    // DoJoin calls MergeStarts before it changes anything and MergeDone,
    // in place of DirectionChanged, once the merged outline is placed (not
    // at all when the outlines turn out to share no point, or to cancel). A
    // level that can draw just what obj added overrides both; MergeDone
    // may leave the turned outline to be rebuilt when next asked for.
    virtual void MergeStarts(RotatedFrame*) {}
    virtual void MergeDone(RotatedFrame*) { DirectionChanged(); }
    void TurnedOutlineIsStale() { tvl_stale = true; }
    void BuildOutline() override;

private:
    bool tvl_stale = false;

    // The boundary as edges, made from vl at the first join and kept
    // through joins; vl is built from it when read.
    std::unique_ptr<OutlineEdges> edges;
    OutlineEdges& Edges();
    ImageBox Box();

    // A big join toggles the boundaries on a thread of its own while the
    // program draws it; one such toggle runs at a time. While it runs, the
    // joined box is known (merged_box) and nothing reads either side's
    // edges: every reader of them waits for it first (SettleToggle).
    ImageBox merged_box = ImageBox::Empty();
    void SettleToggle() const;
    bool Toggling() const;
    // Starts the toggle of obj's outline into edges on that thread, when
    // it is big enough to gain and the result is sure: the two sides meet
    // (met, as the start search found) and cannot cancel. Else false.
    bool ToggleInBackground(RotatedFrame* obj, bool met);

    // The last frame the start search found this one to meet, and that
    // frame's outline_mark and this one's then: a join right after it
    // need not look again.
    const RotatedFrame* met_frame = nullptr;
    unsigned long met_marks[2] = {0, 0};
    // Changes whenever the outline does; unique over all frames.
    unsigned long outline_mark;
    void MarkOutlineChange();
    bool MeetKnown(const RotatedFrame* obj) const;

    // Where a merged tile lies: image point center at pos on the table,
    // showing page, turned by dir.
    struct Placement {
        Vec2 pos;
        Real dir;
        int page;
        Vec2 center;
    };
    int Merge(RotatedFrame* obj, const Placement& keep);
    // Exchanges outline, centre and boundary with obj.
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
