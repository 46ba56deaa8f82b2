#include "stack/stack.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "base/handles.h"
#include "base/settings.h"
#include "base/x_limits.h"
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
    view_x -= offx_in;
    view_y -= offy_in;
}

namespace {

// What the scaled picture and the tiles made from it may take, client and
// server together, before zooming in stops.
constexpr long long kZoomBudgetBytes = 512LL << 20;

// Bytes the picture takes at w x h per face: the pixel block of the display
// stage, its pixmap and the tiles' pictures, masks and relief (about four
// times the picture's area, as rotated tiles need larger boxes).
long long zoom_bytes(long long w, long long h) {
    const int b = texture_mode == 1 ? 1 : texture_mode == 2 ? 2 : 4;
    const long long xm = pm ? pm->XMult() : 1, ym = pm ? pm->YMult() : 1;
    return image_block_bytes(w * xm, h * ym, b) + 5 * w * xm * h * ym * b;
}

}  // namespace

bool ObjectStack::ZoomFits(long long z, long long w, long long h, long long start_w, long long start_h) {
    // The table's plates are z pixels wide.
    if (z < 1 || z > kMaxXSide) return false;
    // At least one pixel per tile and side.
    if (w < std::max(dx, 1) || h < std::max(dy, 1)) return false;
    // A tile turned any way, with its relief, fits a pixmap; so does the
    // whole picture with all its faces.
    const long long xm = pm ? pm->XMult() : 1, ym = pm ? pm->YMult() : 1;
    const double diagonal = std::sqrt(double(w) * w + double(h) * h);
    const long long relief = shadow_size > 0 ? shadow_size : 0;
    if (diagonal + 2.0 * relief + 64 > kMaxXSide || w * xm > kMaxXSide || h * ym > kMaxXSide) return false;
    // Growing stops at the budget, or at the start-up size if that was larger.
    if (w * h > start_w * start_h &&
        zoom_bytes(w, h) > std::max(kZoomBudgetBytes, zoom_bytes(start_w, start_h)))
        return false;
    return true;
}

void ObjectStack::ZoomView(int midx, int midy, int chg) {
    if (zoom_base_factor <= 0) {
        zoom_base_factor = zoom_factor > 0 ? zoom_factor : 20;
        zoom_base_width = width;
        zoom_base_height = height;
    }
    const long long z = static_cast<long long>(zoom_factor) + chg;
    const long long w = zoom_base_width * z / zoom_base_factor;
    const long long h = zoom_base_height * z / zoom_base_factor;
    if (!ZoomFits(z, w, h, zoom_base_width, zoom_base_height)) return;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    if (pm) pm->CreateData(width, height);  // the picture at the new size
    for (Object* o = first; o; o = o->next) o->ZoomView(midx, midy, chg);
    const double f = (double)(zoom_factor + chg) / (double)zoom_factor;
    view_x = (view_x - midx) * f + midx;
    view_y = (view_y - midy) * f + midy;
    zoom_factor += chg;
    if (chg) zoom_steps.push_back(zoom_factor);
}

void ObjectStack::ZoomThrough(const std::vector<int>& steps) {
    for (int z : steps) {
        const int chg = z - zoom_factor;
        if (!chg || zoom_factor == 0) continue;
        width = (zoom_factor + chg) * width / zoom_factor;
        height = (zoom_factor + chg) * height / zoom_factor;
        for (Object* o = first; o; o = o->next) o->ZoomView(0, 0, chg);
        zoom_factor += chg;
        zoom_steps.push_back(zoom_factor);
    }
    if (pm && !steps.empty()) pm->CreateData(width, height);
}

void ObjectStack::Restack(const std::vector<Object*>& order) {
    std::unordered_set<Object*> listed(order.begin(), order.end()), present;
    // Unlink the listed members, keeping the others in order.
    Object* keep_first = nullptr;
    Object* keep_last = nullptr;
    for (Object* o = first; o;) {
        Object* next = o->next;
        o->next = nullptr;
        if (listed.count(o)) {
            present.insert(o);
        } else {
            if (keep_last) keep_last->next = o;
            else keep_first = o;
            keep_last = o;
        }
        o = next;
    }
    first = keep_first;
    top = keep_last;
    for (Object* o : order) {
        if (!present.erase(o)) continue;  // not a member, or listed twice
        if (top) top->next = o;
        else first = o;
        top = o;
    }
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
    // Nothing lies left of or above the window, nor beyond the largest
    // window there is: the part outside is not drawn, so two far-apart
    // rectangles of a move never ask for a buffer the server cannot make.
    const long long left = x < 0 ? 0 : x, top_edge = y < 0 ? 0 : y;
    const long long right = std::min<long long>(static_cast<long long>(x) + w, kMaxXSide);
    const long long bottom = std::min<long long>(static_cast<long long>(y) + h, kMaxXSide);
    if (right <= left || bottom <= top_edge) return;  // nothing to draw; a 0-sized pixmap is an X error
    x = static_cast<int>(left);
    y = static_cast<int>(top_edge);
    w = static_cast<int>(right - left);
    h = static_cast<int>(bottom - top_edge);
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
