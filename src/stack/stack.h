// The object stack: the z-ordered scene of the table (backdrop and tiles).
//
// The stack redraws rectangles of the play window bottom object first,
// routes pointer presses to the object hit from the top down (that object
// keeps the pointer grab until the last button is released), forwards pan
// and zoom to every member and collects the bounding box of the scene.
// `first` is the bottom object; the members follow through `next` up to the
// top. The stack owns its members; deleting a member takes it off its stack.
#ifndef STACK_STACK_H
#define STACK_STACK_H

#include <X11/Xlib.h>
#include <X11/extensions/Xrender.h>

#include <algorithm>
#include <climits>
#include <unordered_map>
#include <vector>

#include "stack/canvas.h"
#include "stack/canvas_buffer.h"

class ObjectStack;

// Everything that lives in a stack.
class Object {
public:
    Object() = default;
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Draws the window rectangle (x, y, width, height) into
    // `mystack->dbmap`, whose pixel (0, 0) is window point (x, y).
    virtual void ExposeRegion(int x, int y, int width, int height) = 0;
    // Shaped-window mode: redraws the rectangle if `window` is this
    // object's own window.
    virtual void ExposeWindowRegion(unsigned long window, int x, int y, int width, int height);
    // Non-zero when the object may draw inside the rectangle.
    virtual int Intersects(int x, int y, int width, int height);
    // 2: on the visible shape, 1: near hit (inside the rectangle only), 0: miss.
    virtual int IsInside(int x, int y);
    virtual void DispatchPress(XButtonEvent* xbutton);
    virtual void DispatchRelease(XButtonEvent* xbutton);
    virtual void DispatchMotion(XMotionEvent* xmotion);
    virtual void PanView(int offx, int offy);
    // Called while `zoom_factor` still holds the old value: the object
    // scales by (zoom_factor + chg) / zoom_factor around (midx, midy).
    virtual void ZoomView(int midx, int midy, int chg);
    // Widen (x1, y1)-(x2, y2) to enclose the object's box; 1 if it has one.
    virtual int JoinExtent(int* x1, int* y1, int* x2, int* y2);
    // Set (x1, y1)-(x2, y2) to the object's box (x2, y2 just past the
    // bottom-right pixel); 1 if it has one, else 0 and the values stay.
    virtual int GetExtent(int* x1, int* y1, int* x2, int* y2);
    // Shaped-window mode: the top-level window that shows this object, which
    // WindowObjectStack raises; 0 when the object has none.
    virtual Window GetWindow();
    // Whether the object can paint what ExposeRegion paints into a client
    // canvas instead (asked on the main thread, before any painting).
    virtual bool PaintsOnCanvas();
    // Paints into the canvas, within its band of rows and only where the
    // canvas is still clear (the objects above it have painted first); may
    // run on another thread while other objects paint other bands, so it
    // only reads.
    virtual void PaintOnCanvas(const TableCanvas& canvas);
    // Whether the object's images are not built yet (left for when it is
    // first needed): a repaint on the canvas spares building them.
    virtual bool Unbuilt();

    // An object that draws and answers hits only inside the box
    // [x1, x2] x [y1, y2] says so here whenever the box changes; the stack
    // then skips it for exposures and presses outside. Without a call the
    // box is the whole plane.
    void SetBox(int x1, int y1, int x2, int y2);

    Object* next = nullptr;          // the object directly above
    ObjectStack* mystack = nullptr;  // the stack it was appended to

private:
    friend class ObjectStack;
    int box_x1 = INT_MIN, box_y1 = INT_MIN, box_x2 = INT_MAX, box_y2 = INT_MAX;
    size_t slot = 0;           // index in the stack's slots
    Object* prev = nullptr;    // the object directly below, for unlinking at once
};

class ObjectStack {
public:
    ObjectStack() = default;
    virtual ~ObjectStack();
    ObjectStack(const ObjectStack&) = delete;
    ObjectStack& operator=(const ObjectStack&) = delete;

    // Repaints the window rectangle from the members: what they show there
    // has changed.
    virtual void ExposeRegion(int x, int y, int width, int height);
    // Repaints each of the window rectangles, as ExposeRegion does one.
    virtual void ExposeRects(const std::vector<XRectangle>& rects);
    // The window lost the rectangle (an Expose event) and nothing changed:
    // shows it again. Here a repaint; a stack that keeps the table copies it.
    virtual void ShowRegion(int x, int y, int width, int height);
    // Shows the whole window after pans and zooms, repainting only what they
    // changed where the stack keeps the table.
    virtual void Redraw();
    virtual void ExposeWindowRegion(unsigned long window, int x, int y, int width, int height);
    virtual void Raise(Object* obj);
    virtual void Append(Object* obj);
    virtual void Remove(Object* obj);
    virtual void DispatchPress(XButtonEvent* xbutton);
    virtual void DispatchRelease(XButtonEvent* xbutton);
    virtual void DispatchMotion(XMotionEvent* xmotion);

    void PanView(int offx, int offy);
    // Rescales `width` and `height`, then every member, then `zoom_factor`.
    // A step is refused (nothing changes) when the picture would lose its
    // last pixel per tile, outgrow what the server draws, or grow beyond
    // the memory budget.
    void ZoomView(int midx, int midy, int chg);
    // Whether the picture can be drawn at w x h per face and zoom factor z,
    // given the size it had at start-up (which always can).
    static bool ZoomFits(long long z, long long w, long long h, long long start_w, long long start_h);
    // Union of the members' boxes; answers 0 (values untouched) when no
    // member has a box.
    int GetExtent(int* x1, int* y1, int* x2, int* y2);
    // The boxes (far bounds exclusive) of the members stacked strictly
    // between a and b, in either order, that meet the rectangle x1 <= x <
    // x2, y1 <= y < y2, cut to it. False when a or b is not a member or a
    // member without a box (a plane) lies between: anything may show there.
    struct Box {
        int x1, y1, x2, y2;
        bool Empty() const { return x2 <= x1 || y2 <= y1; }
        // Grows to hold b as well; an empty box holds nothing.
        void Add(const Box& b) {
            if (b.Empty()) return;
            if (Empty()) {
                *this = b;
                return;
            }
            x1 = std::min(x1, b.x1);
            y1 = std::min(y1, b.y1);
            x2 = std::max(x2, b.x2);
            y2 = std::max(y2, b.y2);
        }
    };
    // With `members`, the member of each box, in the same order.
    bool BoxesBetween(const Object* a, const Object* b, int x1, int y1, int x2, int y2,
                      std::vector<Box>* out, std::vector<Object*>* members = nullptr) const;

    // Zooms through `steps` (the zoom factor after each step, as zoom_steps
    // records them) as that many ZoomView calls would, but builds the scaled
    // picture only once, at the end. A resumed game gets the very outlines
    // and sizes that play had made.
    void ZoomThrough(const std::vector<int>& steps);
    // Puts the members in `order` on top of the others, bottom first (the
    // others keep their order below them). Members not in this stack are
    // skipped.
    void Restack(const std::vector<Object*>& order);

    Pixmap dbmap = 0;  // off-screen buffer during an exposure, else 0
    Picture dbpict = 0;  // dbmap as a Render picture, when tiles composite
    // The view: where the table's origin lies in the window after every pan
    // and zoom so far (a saved game keeps it).
    double view_x = 0, view_y = 0;
    // The zoom factor after every zoom step that changed it, in order.
    std::vector<int> zoom_steps;
    // Takes the presses that pick no object and then holds the grab like
    // one (the mouse controls of the empty table); none: they are dropped.
    // No member of the list; owned by the stack.
    Object* empty_table = nullptr;

protected:
    virtual int SelectObject(Object* current, int x, int y);
    // Called before anything but the grabbing object may change what the
    // table shows: a release (which may join), a pan, a zoom, a removal.
    virtual void TableChanges() {}
    // The members' boxes in stacking order, bottom first, kept in step with
    // the list: exposures and hit tests run through this compact array
    // instead of visiting every member. A member that leaves or is raised
    // leaves an empty slot (obj null) behind; the array is compacted when
    // half of it is empty, so that neither costs a walk over the table.
    struct Slot {
        int x1, y1, x2, y2;
        Object* obj;
    };
    std::vector<Slot> slots;
    size_t empty_slots = 0;
    // The members' box (x1, y1)-(x2, y2), bounds included, may show
    // something else now (a member came, went or was raised) without a
    // repaint of its own.
    virtual void AreaChanges(int, int, int, int) {}
    // A pan moved everything by (mx, my) in the window; `before` holds the
    // slots as they were.
    virtual void ViewMoves(int, int, const std::vector<Slot>&) {}
    // Anything in the window may look different (a zoom, a restacking).
    virtual void ViewChanges() {}
    bool Holds(const Object* obj) const {
        return obj->slot < slots.size() && slots[obj->slot].obj == obj;
    }
    void PushSlot(Object* obj);
    void EmptySlot(Object* obj);
    void Unlink(Object* obj);
    void LinkOnTop(Object* obj);
    friend class Object;

public:
    Object* sel = nullptr;        // holder of the pointer grab
    Object* close_sel = nullptr;  // topmost near hit of the current hit test
    Object* first = nullptr;      // bottom of the list
    Object* last_sel = nullptr;   // chosen by the previous press
    int last_x = -1, last_y = -1; // position of that press

private:
    // The last object of the list, so that appending a tile does not walk
    // the whole list (a puzzle appends tens of thousands of them).
    Object* top = nullptr;
    // The picture size at the zoom factor of the first zoom step: every
    // level's size is derived from it, never from the previous step, so a
    // return to a level gives exactly that level's picture.
    int zoom_base_factor = 0;
    int zoom_base_width = 0, zoom_base_height = 0;
};

// Normal mode: every member draws into one window through a buffer.
class DBObjectStack : public ObjectStack {
public:
    DBObjectStack();
    ~DBObjectStack() override;
    void ExposeRegion(int x, int y, int width, int height) override;
    // Several rectangles of the kept table: the members met are looked up
    // once for all of them.
    void ExposeRects(const std::vector<XRectangle>& rects) override;
    void ShowRegion(int x, int y, int width, int height) override;

    GC gc;  // copies the finished buffer into the play window

    // A repaint of the kept table that meets at least this many members,
    // or any member not built yet, paints those that can on a client
    // canvas and sends it in one piece; a smaller one composites member by
    // member in the server, building them. Tests set it to 0 or SIZE_MAX
    // to take one way or the other.
    static size_t canvas_from;

protected:
    void TableChanges() override { DropUnder(); }
    void AreaChanges(int x1, int y1, int x2, int y2) override;
    void ViewMoves(int mx, int my, const std::vector<Slot>& before) override;
    void ViewChanges() override { layer_valid = false; }

private:
    // The tiles as they lie in the window, kept in the server as one ARGB
    // picture (transparent where no tile is): a repaint of a rectangle
    // that nothing changed in (an Expose, the strips that a pan brings in)
    // is the backdrop painted and this picture composited over it, one
    // composite whatever the number of tiles. The members with a box paint
    // into it; those without one (the backdrop) lie below them all and are
    // painted every time. Valid once built for the whole window; `dirty`
    // lists the parts that may differ from what the members would paint now
    // (window coordinates, inside the window). Only where tiles composite;
    // elsewhere every repaint paints the members.
    Pixmap layer = 0;
    Picture layer_pict = 0;
    GC layer_gc = 0;
    int layer_w = 0, layer_h = 0;
    bool layer_valid = false;
    std::vector<XRectangle> dirty;
    // The first slot of the members that paint into the layer; false when
    // the layer cannot be used.
    bool LayerStart(size_t* start) const;
    bool FitLayer();
    void DropLayer();
    void MarkDirty(int x1, int y1, int x2, int y2);
    void PaintLayer(int x, int y, int w, int h, size_t start);
    // The same with the members that meet the rectangle found among the
    // slots [from, to) (in stacking order, at least those members); they
    // are all looked at before any is painted.
    void PaintLayerFrom(int x, int y, int w, int h, const Slot* from, const Slot* to);
    // The rectangles painted into the layer in one pass: the layer clipped
    // to all of them, each member among `met` (in stacking order) that
    // meets one composited once. False, painting nothing, where a
    // rectangle would take the canvas way.
    bool PaintLayerRects(const std::vector<XRectangle>& rects, const std::vector<Slot>& met);
    // Drops the dirty parts that the rectangle holds: it is current now.
    void Cleaned(int x, int y, int w, int h);
    // The members [from, to) of `run` painted on the canvas for the layer
    // rectangle (x, y, w, h) and laid over the layer there (`onto_clear`:
    // the rectangle holds nothing yet, the canvas replaces it).
    void PaintCanvasRun(const std::vector<Object*>& run, size_t from, size_t to, int x, int y, int w, int h,
                        bool onto_clear);
    CanvasBuffer canvas;
    Pixmap canvas_map = 0;  // a finished canvas before it goes over the layer
    Picture canvas_pict = 0;
    int canvas_map_w = 0, canvas_map_h = 0;
    void PaintDirty(size_t start);
    // Backdrop and layer into a buffer for (x, y, w, h), then the window.
    void ComposeToWindow(int x, int y, int w, int h, size_t start);
    // The buffer of ComposeToWindow, kept up to kKeptCompose pixels: a
    // fresh pixmap costs the server its page faults on every repaint.
    Pixmap compose_map = 0;
    Picture compose_pict = 0;
    int compose_w = 0, compose_h = 0;
    static const long long kKeptCompose = 1024 * 1024;
    bool InsideWindow(int x, int y, int w, int h) const;

    // While a large object on top is dragged, the window as it looks
    // without it: a frame is then one copy and the object's own painting,
    // however many tiles lie under it.
    Pixmap under = 0;
    Picture under_pict = 0;
    const Object* under_of = nullptr;
    int under_w = 0, under_h = 0;
    Object* DraggedOnTop() const;
    void KeepUnder(Object* dragged);
    void DropUnder();
    void PaintMembers(int x, int y, int w, int h, const Object* skip);
};

// Shaped-window mode: every member is its own top-level window and the X
// server keeps the stacking order; positions are root coordinates.
class WindowObjectStack : public ObjectStack {
public:
    WindowObjectStack() = default;
    ~WindowObjectStack() override;
    void ExposeWindowRegion(unsigned long window, int x, int y, int width, int height) override;
    void Raise(Object* obj) override;
    void Remove(Object* obj) override;
    void DispatchPress(XButtonEvent* xbutton) override;
    void DispatchRelease(XButtonEvent* xbutton) override;
    void DispatchMotion(XMotionEvent* xmotion) override;

private:
    // The member that shows each window, learnt whenever an exposure is
    // offered to every member: a start-up exposes every tile window, and
    // an exposure of a known window then goes to its member alone instead
    // of through the whole table.
    std::unordered_map<unsigned long, Object*> member_of_window;
    std::unordered_map<const Object*, unsigned long> window_of_member;
    void Learn(Object* obj, unsigned long window);
};

#endif
