#include "stack/stack.h"

#include "base/handles.h"
#include "base/settings.h"
#include "image/gifx_image.h"

// --- Object ---------------------------------------------------------------

Object::~Object() {
    if (mystack) mystack->Remove(this);
}

void Object::ExposeWindowRegion(unsigned long, int, int, int, int) {}
int Object::Intersects(int, int, int, int) { return 1; }
int Object::IsInside(int, int) { return 0; }
void Object::DispatchPress(XButtonEvent*) { mystack->Raise(this); }
void Object::DispatchRelease(XButtonEvent*) {}
void Object::DispatchMotion(XMotionEvent*) {}
void Object::PanView(int, int) {}
void Object::ZoomView(int, int, int) {}
int Object::JoinExtent(int*, int*, int*, int*) { return 0; }
int Object::GetExtent(int*, int*, int*, int*) { return 0; }
Window Object::GetWindow() { return 0; }

// --- ObjectStack ----------------------------------------------------------

ObjectStack::~ObjectStack() {
    while (first) delete first;  // each member unlinks itself
    delete empty_table;
    if (dbmap) XFreePixmap(dpy, dbmap);
}

void ObjectStack::ExposeRegion(int, int, int, int) {}
void ObjectStack::ExposeWindowRegion(unsigned long, int, int, int, int) {}

void ObjectStack::Append(Object* obj) {
    obj->next = nullptr;
    obj->mystack = this;
    if (first) top->next = obj;
    else first = obj;
    top = obj;
}

void ObjectStack::Remove(Object* obj) {
    if (first == obj) {
        first = obj->next;
        if (top == obj) top = nullptr;
    } else {
        for (Object* o = first; o; o = o->next) {
            if (o->next == obj) {
                o->next = obj->next;
                if (top == obj) top = o;
                break;
            }
        }
    }
    obj->next = nullptr;
}

void ObjectStack::Raise(Object* obj) {
    if (!first) return;
    if (obj == first) {
        if (!obj->next) return;  // the only member is already on top
        first = obj->next;
        Append(obj);
        return;
    }
    Object* prev = first;
    while (prev->next && prev->next != obj) prev = prev->next;
    if (!prev->next) return;  // not in this stack
    if (!obj->next) return;   // already on top
    prev->next = obj->next;
    top->next = obj;
    obj->next = nullptr;
    top = obj;
}

int ObjectStack::SelectObject(Object* current, int x, int y) {
    if (current == last_sel && x - last_x >= -1 && x - last_x <= 1 && y - last_y >= -1 &&
        y - last_y <= 1) {
        sel = current;
        return 1;
    }
    if (current->next && SelectObject(current->next, x, y)) return 1;
    switch (current->IsInside(x, y)) {
    case 2:
        sel = current;
        return 1;
    case 1:
        if (!close_sel) close_sel = current;
        return 0;
    default:
        return 0;
    }
}

void ObjectStack::DispatchPress(XButtonEvent* xbutton) {
    if (!sel) {
        close_sel = nullptr;
        if (first && !SelectObject(first, xbutton->x, xbutton->y) && close_sel) sel = close_sel;
        if (!sel) {
            last_sel = nullptr;
            if (empty_table) {
                sel = empty_table;
                sel->DispatchPress(xbutton);
            }
            return;
        }
    } else if (sel == empty_table) {
        // A further button during a table drag: no object is remembered.
        sel->DispatchPress(xbutton);
        return;
    }
    last_sel = sel;
    last_x = xbutton->x;
    last_y = xbutton->y;
    sel->DispatchPress(xbutton);
}

void ObjectStack::DispatchRelease(XButtonEvent* xbutton) {
    if (!sel) return;
    sel->DispatchRelease(xbutton);
    unsigned int others = 0x1f00u;
    if (xbutton->button >= 1 && xbutton->button <= 5) others &= ~(0x100u << (xbutton->button - 1));
    if (xbutton->state & others) return;  // another button is still held
    sel = nullptr;
    XDefineCursor(dpy, win, normal_cursor);
}

void ObjectStack::DispatchMotion(XMotionEvent* xmotion) {
    if (sel) sel->DispatchMotion(xmotion);
}

void ObjectStack::PanView(int offx_in, int offy_in) {
    for (Object* o = first; o; o = o->next) o->PanView(offx_in, offy_in);
}

void ObjectStack::ZoomView(int midx, int midy, int chg) {
    width = (zoom_factor + chg) * width / zoom_factor;
    height = (zoom_factor + chg) * height / zoom_factor;
    if (pm) pm->CreateData(width, height);  // the picture at the new size
    for (Object* o = first; o; o = o->next) o->ZoomView(midx, midy, chg);
    zoom_factor += chg;
}

int ObjectStack::GetExtent(int* x1, int* y1, int* x2, int* y2) {
    Object* o = first;
    while (o && !o->GetExtent(x1, y1, x2, y2)) o = o->next;
    if (!o) return 0;
    for (; o; o = o->next) o->JoinExtent(x1, y1, x2, y2);
    return 1;
}

// --- DBObjectStack --------------------------------------------------------

DBObjectStack::DBObjectStack() : gc(XCreateGC(dpy, RootWindow(dpy, scr), 0, nullptr)) {}

DBObjectStack::~DBObjectStack() {
    XFreeGC(dpy, gc);  // the members go in ~ObjectStack
}

void DBObjectStack::ExposeRegion(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return;  // nothing to draw; a 0-sized pixmap is an X error
    dbmap = XCreatePixmap(dpy, RootWindow(dpy, scr), static_cast<unsigned>(w),
                          static_cast<unsigned>(h), DefaultDepth(dpy, scr));
    for (Object* o = first; o; o = o->next) {
        if (o->Intersects(x, y, w, h)) o->ExposeRegion(x, y, w, h);
    }
    XCopyArea(dpy, dbmap, win, gc, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), x, y);
    XFreePixmap(dpy, dbmap);
    dbmap = 0;
}

// --- WindowObjectStack ----------------------------------------------------

WindowObjectStack::~WindowObjectStack() = default;

void WindowObjectStack::ExposeWindowRegion(unsigned long window, int x, int y, int w, int h) {
    for (Object* o = first; o; o = o->next) o->ExposeWindowRegion(window, x, y, w, h);
}

void WindowObjectStack::Raise(Object* obj) {
    Window w = obj->GetWindow();
    if (w) XRaiseWindow(dpy, w);
}

void WindowObjectStack::DispatchPress(XButtonEvent* xbutton) {
    xbutton->x = xbutton->x_root;
    xbutton->y = xbutton->y_root;
    ObjectStack::DispatchPress(xbutton);
}

void WindowObjectStack::DispatchRelease(XButtonEvent* xbutton) {
    xbutton->x = xbutton->x_root;
    xbutton->y = xbutton->y_root;
    ObjectStack::DispatchRelease(xbutton);
}

void WindowObjectStack::DispatchMotion(XMotionEvent* xmotion) {
    xmotion->x = xmotion->x_root;
    xmotion->y = xmotion->y_root;
    ObjectStack::DispatchMotion(xmotion);
}
