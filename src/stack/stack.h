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

    Object* next = nullptr;          // the object directly above
    ObjectStack* mystack = nullptr;  // the stack it was appended to
};

class ObjectStack {
public:
    ObjectStack() = default;
    virtual ~ObjectStack();
    ObjectStack(const ObjectStack&) = delete;
    ObjectStack& operator=(const ObjectStack&) = delete;

    virtual void ExposeRegion(int x, int y, int width, int height);
    virtual void ExposeWindowRegion(unsigned long window, int x, int y, int width, int height);
    virtual void Raise(Object* obj);
    virtual void Append(Object* obj);
    virtual void Remove(Object* obj);
    virtual void DispatchPress(XButtonEvent* xbutton);
    virtual void DispatchRelease(XButtonEvent* xbutton);
    virtual void DispatchMotion(XMotionEvent* xmotion);

    void PanView(int offx, int offy);
    // Rescales `width` and `height`, then every member, then `zoom_factor`.
    void ZoomView(int midx, int midy, int chg);
    // Union of the members' boxes; answers 0 (values untouched) when no
    // member has a box.
    int GetExtent(int* x1, int* y1, int* x2, int* y2);

    Pixmap dbmap = 0;  // off-screen buffer during an exposure, else 0
    // Takes the presses that pick no object and then holds the grab like
    // one (the mouse controls of the empty table); none: they are dropped.
    // No member of the list; owned by the stack.
    Object* empty_table = nullptr;

protected:
    virtual int SelectObject(Object* current, int x, int y);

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
};

// Normal mode: every member draws into one window through a buffer.
class DBObjectStack : public ObjectStack {
public:
    DBObjectStack();
    ~DBObjectStack() override;
    void ExposeRegion(int x, int y, int width, int height) override;

    GC gc;  // copies the finished buffer into the play window
};

// Shaped-window mode: every member is its own top-level window and the X
// server keeps the stacking order; positions are root coordinates.
class WindowObjectStack : public ObjectStack {
public:
    WindowObjectStack() = default;
    ~WindowObjectStack() override;
    void ExposeWindowRegion(unsigned long window, int x, int y, int width, int height) override;
    void Raise(Object* obj) override;
    void DispatchPress(XButtonEvent* xbutton) override;
    void DispatchRelease(XButtonEvent* xbutton) override;
    void DispatchMotion(XMotionEvent* xmotion) override;
};

#endif
