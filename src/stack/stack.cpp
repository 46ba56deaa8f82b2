#include "stack/stack.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unordered_set>

#include "base/handles.h"
#include "base/settings.h"
#include "base/x_limits.h"
#include "image/gifx_image.h"
#include "stack/composite.h"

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
bool Object::PaintsOnCanvas() { return false; }
void Object::PaintOnCanvas(const TableCanvas&) {}
bool Object::Unbuilt() { return false; }

void Object::SetBox(int x1, int y1, int x2, int y2) {
    box_x1 = x1;
    box_y1 = y1;
    box_x2 = x2;
    box_y2 = y2;
    if (mystack && mystack->Holds(this)) mystack->slots[slot] = {x1, y1, x2, y2, this};
}

// --- ObjectStack ----------------------------------------------------------

ObjectStack::~ObjectStack() {
    while (first) delete first;  // each member unlinks itself
    delete empty_table;
    if (dbmap) XFreePixmap(dpy, dbmap);
}

void ObjectStack::ExposeRegion(int, int, int, int) {}
void ObjectStack::ExposeRects(const std::vector<XRectangle>& rects) {
    for (const XRectangle& r : rects) ExposeRegion(r.x, r.y, r.width, r.height);
}
void ObjectStack::ShowRegion(int x, int y, int w, int h) { ExposeRegion(x, y, w, h); }
void ObjectStack::Redraw() { ShowRegion(0, 0, win_size_x, win_size_y); }
void ObjectStack::ExposeWindowRegion(unsigned long, int, int, int, int) {}

void ObjectStack::PushSlot(Object* obj) {
    obj->slot = slots.size();
    slots.push_back({obj->box_x1, obj->box_y1, obj->box_x2, obj->box_y2, obj});
}

void ObjectStack::EmptySlot(Object* obj) {
    slots[obj->slot].obj = nullptr;
    ++empty_slots;
    if (empty_slots < 64 || empty_slots * 2 < slots.size()) return;
    size_t kept = 0;
    for (const Slot& s : slots) {
        if (!s.obj) continue;
        s.obj->slot = kept;
        slots[kept++] = s;
    }
    slots.resize(kept);
    empty_slots = 0;
}

void ObjectStack::Unlink(Object* obj) {
    if (obj->prev) obj->prev->next = obj->next;
    else first = obj->next;
    if (obj->next) obj->next->prev = obj->prev;
    else top = obj->prev;
    obj->next = nullptr;
    obj->prev = nullptr;
}

void ObjectStack::LinkOnTop(Object* obj) {
    obj->next = nullptr;
    obj->prev = top;
    if (top) top->next = obj;
    else first = obj;
    top = obj;
}

void ObjectStack::Append(Object* obj) {
    obj->mystack = this;
    LinkOnTop(obj);
    PushSlot(obj);
    AreaChanges(obj->box_x1, obj->box_y1, obj->box_x2, obj->box_y2);
}

void ObjectStack::Remove(Object* obj) {
    TableChanges();
    if (Holds(obj)) {
        const Slot& s = slots[obj->slot];
        AreaChanges(s.x1, s.y1, s.x2, s.y2);
        EmptySlot(obj);
        Unlink(obj);
    }
    obj->next = nullptr;
}

void ObjectStack::Raise(Object* obj) {
    if (!Holds(obj) || obj == top) return;  // not in this stack, or already on top
    const Slot moved = slots[obj->slot];
    AreaChanges(moved.x1, moved.y1, moved.x2, moved.y2);
    EmptySlot(obj);
    Unlink(obj);
    LinkOnTop(obj);
    obj->slot = slots.size();
    slots.push_back(moved);
}

// The object chosen by a press at (x, y) among `current` and the members
// above it: the object of the previous press if this press lies within a
// pixel of it, else the topmost direct hit; the topmost near hit is kept in
// close_sel.
int ObjectStack::SelectObject(Object* current, int x, int y) {
    if (!Holds(current)) return 0;
    const size_t from = current->slot;
    if (last_sel && x - last_x >= -1 && x - last_x <= 1 && y - last_y >= -1 && y - last_y <= 1) {
        // Compared by address only: the previous choice may be gone.
        for (size_t i = from; i < slots.size(); ++i) {
            if (slots[i].obj == last_sel) {
                sel = last_sel;
                return 1;
            }
        }
    }
    for (size_t i = slots.size(); i-- > from;) {
        const Slot& s = slots[i];
        if (!s.obj || x < s.x1 || x > s.x2 || y < s.y1 || y > s.y2) continue;
        switch (s.obj->IsInside(x, y)) {
        case 2:
            sel = s.obj;
            return 1;
        case 1:
            if (!close_sel) close_sel = s.obj;
            break;
        default:
            break;
        }
    }
    return 0;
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
    TableChanges();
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
    TableChanges();
    const std::vector<Slot> before = slots;
    for (Object* o = first; o; o = o->next) o->PanView(offx_in, offy_in);
    view_x -= offx_in;
    view_y -= offy_in;
    ViewMoves(-offx_in, -offy_in, before);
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
    TableChanges();
    if (zoom_base_factor <= 0) {
        zoom_base_factor = zoom_factor > 0 ? zoom_factor : 20;
        zoom_base_width = width;
        zoom_base_height = height;
    }
    const long long z = static_cast<long long>(zoom_factor) + chg;
    const long long w = zoom_base_width * z / zoom_base_factor;
    const long long h = zoom_base_height * z / zoom_base_factor;
    if (!ZoomFits(z, w, h, zoom_base_width, zoom_base_height)) return;
    ViewChanges();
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
    TableChanges();
    ViewChanges();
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
    TableChanges();
    ViewChanges();
    // Raising each listed member in turn puts them on top in that order and
    // keeps the others in theirs below.
    std::unordered_set<const Object*> done;
    for (Object* o : order) {
        if (!o || !Holds(o) || !done.insert(o).second) continue;  // not a member, or listed twice
        ObjectStack::Raise(o);  // the list order, in either mode
    }
}

int ObjectStack::GetExtent(int* x1, int* y1, int* x2, int* y2) {
    Object* o = first;
    while (o && !o->GetExtent(x1, y1, x2, y2)) o = o->next;
    if (!o) return 0;
    for (; o; o = o->next) o->JoinExtent(x1, y1, x2, y2);
    return 1;
}

bool ObjectStack::BoxesBetween(const Object* a, const Object* b, int x1, int y1, int x2, int y2,
                               std::vector<Box>* out, std::vector<Object*>* members) const {
    out->clear();
    if (members) members->clear();
    if (!Holds(a) || !Holds(b)) return false;
    const size_t lo = std::min(a->slot, b->slot), hi = std::max(a->slot, b->slot);
    for (size_t i = lo + 1; i < hi; ++i) {
        const Slot& s = slots[i];
        if (!s.obj) continue;
        if (s.x1 == INT_MIN) return false;  // a plane
        // The box counts its far bounds in.
        const int bx1 = std::max(s.x1, x1), by1 = std::max(s.y1, y1);
        const int bx2 = std::min(s.x2, x2 - 1) + 1, by2 = std::min(s.y2, y2 - 1) + 1;
        if (bx1 >= bx2 || by1 >= by2) continue;
        out->push_back({bx1, by1, bx2, by2});
        if (members) members->push_back(s.obj);
    }
    return true;
}

// --- DBObjectStack --------------------------------------------------------

namespace {
// Copies from the buffer never meet an obscured source, so the server has
// no reason to answer each with a NoExpose event.
GC create_copy_gc() {
    XGCValues values;
    values.graphics_exposures = False;
    return XCreateGC(dpy, RootWindow(dpy, scr), GCGraphicsExposures, &values);
}
}  // namespace

DBObjectStack::DBObjectStack() : gc(create_copy_gc()) {}

DBObjectStack::~DBObjectStack() {
    DropUnder();
    DropLayer();
    XFreeGC(dpy, gc);  // the members go in ~ObjectStack
}

// The grabbing object when it is the top member and covers at least a
// sixteenth of the window; smaller ones repaint cheaply without help.
// sel is compared by address only: a release that joins deletes it before
// the stack lets go of it.
Object* DBObjectStack::DraggedOnTop() const {
    if (!sel || !composite_formats()) return nullptr;
    for (size_t i = slots.size(); i-- > 0;) {
        const Slot& s = slots[i];
        if (!s.obj) continue;
        if (s.obj != sel) return nullptr;
        const double area = double(s.x2 - s.x1) * double(s.y2 - s.y1);
        return area * 16 >= double(win_size_x) * double(win_size_y) ? sel : nullptr;
    }
    return nullptr;
}

void DBObjectStack::DropUnder() {
    if (under_pict) XRenderFreePicture(dpy, under_pict);
    if (under) XFreePixmap(dpy, under);
    under = 0;
    under_pict = 0;
    under_of = nullptr;
}

void DBObjectStack::KeepUnder(Object* dragged) {
    if (under && under_of == dragged && under_w == win_size_x && under_h == win_size_y) return;
    DropUnder();
    under_w = win_size_x;
    under_h = win_size_y;
    under = XCreatePixmap(dpy, RootWindow(dpy, scr), static_cast<unsigned>(under_w),
                          static_cast<unsigned>(under_h), DefaultDepth(dpy, scr));
    under_pict = XRenderCreatePicture(dpy, under, composite_formats()->screen, 0, nullptr);
    under_of = dragged;
    const Pixmap map = dbmap;
    const Picture pict = dbpict;
    dbmap = under;
    dbpict = under_pict;
    PaintMembers(0, 0, under_w, under_h, dragged);
    dbmap = map;
    dbpict = pict;
}

void DBObjectStack::PaintMembers(int x, int y, int w, int h, const Object* skip) {
    // By index: painting a tile may update its own slot.
    for (size_t i = 0; i < slots.size(); ++i) {
        const Slot s = slots[i];
        // The boxes touch-inclusively, as Intersects counts them.
        if (!s.obj || s.obj == skip || s.x2 < x || x + w < s.x1 || s.y2 < y || y + h < s.y1) continue;
        if (s.obj->Intersects(x, y, w, h)) s.obj->ExposeRegion(x, y, w, h);
    }
}

bool DBObjectStack::InsideWindow(int x, int y, int w, int h) const {
    return x >= 0 && y >= 0 && x + w <= win_size_x && y + h <= win_size_y;
}

bool DBObjectStack::LayerStart(size_t* start) const {
    if (!composite_formats()) return false;
    size_t i = 0;
    while (i < slots.size() && (!slots[i].obj || slots[i].x1 == INT_MIN)) ++i;
    *start = i;
    if (i == slots.size()) return false;  // nothing to keep
    for (; i < slots.size(); ++i)
        if (slots[i].obj && slots[i].x1 == INT_MIN) return false;  // a plane above a tile
    return true;
}

void DBObjectStack::DropLayer() {
    if (compose_pict) XRenderFreePicture(dpy, compose_pict);
    if (compose_map) XFreePixmap(dpy, compose_map);
    compose_pict = 0;
    compose_map = 0;
    compose_w = compose_h = 0;
    if (canvas_pict) XRenderFreePicture(dpy, canvas_pict);
    if (canvas_map) XFreePixmap(dpy, canvas_map);
    canvas_pict = 0;
    canvas_map = 0;
    canvas_map_w = canvas_map_h = 0;
    if (layer_pict) XRenderFreePicture(dpy, layer_pict);
    if (layer_gc) XFreeGC(dpy, layer_gc);
    if (layer) XFreePixmap(dpy, layer);
    layer = 0;
    layer_pict = 0;
    layer_gc = 0;
    layer_valid = false;
    dirty.clear();
}

// A layer of the window's size, made anew (and invalid) when the window
// changed its size.
bool DBObjectStack::FitLayer() {
    if (layer && layer_w == win_size_x && layer_h == win_size_y) return true;
    DropLayer();
    if (win_size_x <= 0 || win_size_y <= 0) return false;
    // A window larger than the screen (resized by hand or by a client) is
    // painted without a layer: most of it cannot be seen, and a layer of
    // its size could be more than the server can hold.
    if (win_size_x > DisplayWidth(dpy, scr) || win_size_y > DisplayHeight(dpy, scr)) return false;
    layer_w = win_size_x;
    layer_h = win_size_y;
    layer = XCreatePixmap(dpy, RootWindow(dpy, scr), static_cast<unsigned>(layer_w),
                          static_cast<unsigned>(layer_h), 32);
    layer_pict = XRenderCreatePicture(dpy, layer, composite_formats()->argb, 0, nullptr);
    XGCValues values;
    values.graphics_exposures = False;
    layer_gc = XCreateGC(dpy, layer, GCGraphicsExposures, &values);
    return true;
}

void DBObjectStack::MarkDirty(int x1, int y1, int x2, int y2) {
    if (!layer_valid) return;
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, layer_w);
    y2 = std::min(y2, layer_h);
    if (x2 <= x1 || y2 <= y1) return;
    dirty.push_back({static_cast<short>(x1), static_cast<short>(y1), static_cast<unsigned short>(x2 - x1),
                     static_cast<unsigned short>(y2 - y1)});
    if (dirty.size() <= 16) return;
    // Many small parts: their bounding box instead.
    int bx1 = x1, by1 = y1, bx2 = x2, by2 = y2;
    for (const XRectangle& r : dirty) {
        bx1 = std::min(bx1, int(r.x));
        by1 = std::min(by1, int(r.y));
        bx2 = std::max(bx2, r.x + int(r.width));
        by2 = std::max(by2, r.y + int(r.height));
    }
    dirty.assign(1, XRectangle{static_cast<short>(bx1), static_cast<short>(by1),
                               static_cast<unsigned short>(bx2 - bx1), static_cast<unsigned short>(by2 - by1)});
}

void DBObjectStack::AreaChanges(int x1, int y1, int x2, int y2) {
    // The box counts its far bounds in; held off INT_MAX before adding one.
    MarkDirty(x1, y1, std::min(x2, INT_MAX - 1) + 1, std::min(y2, INT_MAX - 1) + 1);
}

// The layer scrolls with the view. A member whose box did not move by
// exactly (mx, my) (a window position truncated on the other side of
// zero) is painted again where it was and where it is.
void DBObjectStack::ViewMoves(int mx, int my, const std::vector<Slot>& before) {
    if (!layer_valid) return;
    if (!layer || layer_w != win_size_x || layer_h != win_size_y || std::abs(mx) >= layer_w ||
        std::abs(my) >= layer_h || before.size() != slots.size()) {
        layer_valid = false;
        return;
    }
    const int w = layer_w - std::abs(mx), h = layer_h - std::abs(my);
    XCopyArea(dpy, layer, layer, layer_gc, std::max(0, -mx), std::max(0, -my), static_cast<unsigned>(w),
              static_cast<unsigned>(h), std::max(0, mx), std::max(0, my));
    std::vector<XRectangle> moved;
    moved.swap(dirty);
    for (const XRectangle& r : moved) MarkDirty(r.x + mx, r.y + my, r.x + r.width + mx, r.y + r.height + my);
    if (mx > 0) MarkDirty(0, 0, mx, layer_h);
    if (mx < 0) MarkDirty(layer_w + mx, 0, layer_w, layer_h);
    if (my > 0) MarkDirty(0, 0, layer_w, my);
    if (my < 0) MarkDirty(0, layer_h + my, layer_w, layer_h);
    for (size_t i = 0; i < slots.size(); ++i) {
        const Slot& a = before[i];
        const Slot& b = slots[i];
        if (!b.obj || b.x1 == INT_MIN) continue;
        if (a.obj == b.obj && b.x1 - a.x1 == mx && b.y1 - a.y1 == my && b.x2 - a.x2 == mx && b.y2 - a.y2 == my)
            continue;
        AreaChanges(a.x1 + mx, a.y1 + my, a.x2 + mx, a.y2 + my);
        AreaChanges(b.x1, b.y1, b.x2, b.y2);
    }
}

size_t DBObjectStack::canvas_from = 256;

// The members from slot `start` on, painted into the layer inside
// (x, y, w, h) only; they draw in window coordinates through a clip.
void DBObjectStack::PaintLayer(int x, int y, int w, int h, size_t start) {
    PaintLayerFrom(x, y, w, h, slots.data() + start, slots.data() + slots.size());
}

void DBObjectStack::PaintLayerFrom(int x, int y, int w, int h, const Slot* from, const Slot* to) {
    XRectangle clip = {static_cast<short>(x), static_cast<short>(y), static_cast<unsigned short>(w),
                       static_cast<unsigned short>(h)};
    XRenderSetPictureClipRectangles(dpy, layer_pict, 0, 0, &clip, 1);
    const XRenderColor clear = {0, 0, 0, 0};
    XRenderFillRectangle(dpy, PictOpSrc, layer_pict, &clear, x, y, static_cast<unsigned>(w),
                         static_cast<unsigned>(h));
    const Pixmap map = dbmap;
    const Picture pict = dbpict;
    dbmap = layer;
    dbpict = layer_pict;
    std::vector<Object*> met;
    for (const Slot* i = from; i < to; ++i) {
        const Slot s = *i;
        if (!s.obj || s.x2 < x || x + w < s.x1 || s.y2 < y || y + h < s.y1) continue;
        if (s.obj->Intersects(x, y, w, h)) met.push_back(s.obj);
    }
    // A member not built yet would be built only to be painted now.
    const bool unbuilt = canvas_from != SIZE_MAX && std::any_of(met.begin(), met.end(), [](Object* o) {
        return o->Unbuilt();
    });
    if (met.size() < canvas_from && !unbuilt) {
        for (Object* o : met) o->ExposeRegion(0, 0, layer_w, layer_h);
    } else {
        // Runs of members that paint on the canvas alternate with members
        // that composite themselves, in stacking order.
        std::vector<char> on_canvas(met.size());
        for (size_t i = 0; i < met.size(); ++i) on_canvas[i] = met[i]->PaintsOnCanvas();
        bool onto_clear = true;
        for (size_t i = 0; i < met.size();) {
            if (!on_canvas[i]) {
                met[i++]->ExposeRegion(0, 0, layer_w, layer_h);
                onto_clear = false;
                continue;
            }
            size_t j = i;
            while (j < met.size() && on_canvas[j]) ++j;
            PaintCanvasRun(met, i, j, x, y, w, h, onto_clear);
            onto_clear = false;
            i = j;
        }
    }
    dbmap = map;
    dbpict = pict;
    XRenderPictureAttributes none;
    none.clip_mask = None;
    XRenderChangePicture(dpy, layer_pict, CPClipMask, &none);
}

bool DBObjectStack::PaintLayerRects(const std::vector<XRectangle>& rects, const std::vector<Slot>& met) {
    // Each member meets the rectangles as PaintLayerFrom counts it, touch
    // inclusive; a repaint that would use the canvas goes rectangle by
    // rectangle.
    std::vector<Object*> in;
    for (const Slot& s : met) {
        for (const XRectangle& r : rects) {
            if (s.x2 < r.x || r.x + r.width < s.x1 || s.y2 < r.y || r.y + r.height < s.y1) continue;
            if (!s.obj->Intersects(r.x, r.y, r.width, r.height)) continue;
            if (s.obj->Unbuilt() && canvas_from != SIZE_MAX) return false;
            in.push_back(s.obj);
            break;
        }
    }
    if (in.size() >= canvas_from) return false;
    XRenderSetPictureClipRectangles(dpy, layer_pict, 0, 0, rects.data(), static_cast<int>(rects.size()));
    const XRenderColor clear = {0, 0, 0, 0};
    XRenderFillRectangles(dpy, PictOpSrc, layer_pict, &clear, rects.data(), static_cast<int>(rects.size()));
    const Pixmap map = dbmap;
    const Picture pict = dbpict;
    dbmap = layer;
    dbpict = layer_pict;
    for (Object* o : in) o->ExposeRegion(0, 0, layer_w, layer_h);
    dbmap = map;
    dbpict = pict;
    XRenderPictureAttributes none;
    none.clip_mask = None;
    XRenderChangePicture(dpy, layer_pict, CPClipMask, &none);
    return true;
}

void DBObjectStack::PaintCanvasRun(const std::vector<Object*>& run, size_t from, size_t to, int x, int y, int w,
                                   int h, bool onto_clear) {
    // Each band clears its own rows, on its own thread; a segment just made
    // is clear already and its pages are touched first by the painting.
    bool zeroed = false;
    uint32_t* pixels = canvas.Room(w, h, &zeroed);
    const TableCanvas whole{pixels, w, x, y, w, h, y, y + h};
    // Bands of rows on up to four threads for a large run or area; each band is
    // painted with the whole run, so the stacking order holds in it. From
    // the top down: a member paints only where the canvas is clear. More
    // bands than threads, taken in turn, even out bands of unequal work.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const bool large = (to - from >= 64 || int64_t(w) * h >= (int64_t(1) << 18)) && h >= 64;
    const int threads = large ? static_cast<int>(std::min(4u, cores)) : 1;
    const int bands = large ? std::min(16, h / 16) : 1;
    std::atomic<int> next_band{0};
    auto paint_band = [&] {
        for (int b; (b = next_band++) < bands;) {
            TableCanvas c = whole;
            c.row_begin = y + h * b / bands;
            c.row_end = y + h * (b + 1) / bands;
            if (!zeroed)
                std::memset(pixels + static_cast<size_t>(c.row_begin - y) * static_cast<size_t>(w), 0,
                            static_cast<size_t>(c.row_end - c.row_begin) * static_cast<size_t>(w) * sizeof(uint32_t));
            for (size_t k = to; k-- > from;) run[k]->PaintOnCanvas(c);
        }
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t) helpers.emplace_back(paint_band);
    paint_band();
    for (std::thread& t : helpers) t.join();

    if (onto_clear) {
        canvas.Put(layer, layer_gc, x, y, w, h);
    } else {
        if (!canvas_map || canvas_map_w < w || canvas_map_h < h) {
            if (canvas_pict) XRenderFreePicture(dpy, canvas_pict);
            if (canvas_map) XFreePixmap(dpy, canvas_map);
            canvas_map_w = std::max(w, canvas_map_w);
            canvas_map_h = std::max(h, canvas_map_h);
            canvas_map = XCreatePixmap(dpy, RootWindow(dpy, scr), static_cast<unsigned>(canvas_map_w),
                                       static_cast<unsigned>(canvas_map_h), 32);
            canvas_pict = XRenderCreatePicture(dpy, canvas_map, composite_formats()->argb, 0, nullptr);
        }
        canvas.Put(canvas_map, layer_gc, 0, 0, w, h);
        XRenderComposite(dpy, PictOpOver, canvas_pict, None, layer_pict, 0, 0, 0, 0, x, y, static_cast<unsigned>(w),
                         static_cast<unsigned>(h));
    }
}

void DBObjectStack::PaintDirty(size_t start) {
    std::vector<XRectangle> parts;
    parts.swap(dirty);
    for (const XRectangle& r : parts) PaintLayer(r.x, r.y, r.width, r.height, start);
}

void DBObjectStack::ComposeToWindow(int x, int y, int w, int h, size_t start) {
    // The kept buffer, grown to hold the rectangle while within its cap;
    // a larger rectangle gets a buffer of its own.
    const bool kept = static_cast<long long>(std::max(w, compose_w)) * std::max(h, compose_h) <= kKeptCompose;
    if (kept && (w > compose_w || h > compose_h)) {
        if (compose_pict) XRenderFreePicture(dpy, compose_pict);
        if (compose_map) XFreePixmap(dpy, compose_map);
        compose_w = std::max(w, compose_w);
        compose_h = std::max(h, compose_h);
        compose_map = XCreatePixmap(dpy, RootWindow(dpy, scr), static_cast<unsigned>(compose_w),
                                    static_cast<unsigned>(compose_h), DefaultDepth(dpy, scr));
        compose_pict = XRenderCreatePicture(dpy, compose_map, composite_formats()->screen, 0, nullptr);
    }
    if (kept) {
        dbmap = compose_map;
        dbpict = compose_pict;
    } else {
        dbmap = XCreatePixmap(dpy, RootWindow(dpy, scr), static_cast<unsigned>(w), static_cast<unsigned>(h),
                              DefaultDepth(dpy, scr));
        dbpict = XRenderCreatePicture(dpy, dbmap, composite_formats()->screen, 0, nullptr);
    }
    for (size_t i = 0; i < start; ++i) {
        const Slot s = slots[i];
        if (s.obj && s.obj->Intersects(x, y, w, h)) s.obj->ExposeRegion(x, y, w, h);
    }
    XRenderComposite(dpy, PictOpOver, layer_pict, None, dbpict, x, y, 0, 0, 0, 0, static_cast<unsigned>(w),
                     static_cast<unsigned>(h));
    XCopyArea(dpy, dbmap, win, gc, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), x, y);
    if (!kept) {
        XRenderFreePicture(dpy, dbpict);
        XFreePixmap(dpy, dbmap);
    }
    dbpict = 0;
    dbmap = 0;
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
    Object* dragged = DraggedOnTop();
    if (!dragged) DropUnder();
    else KeepUnder(dragged);
    size_t start = 0;
    if (!dragged && InsideWindow(x, y, w, h) && LayerStart(&start) && FitLayer()) {
        if (!layer_valid) {
            dirty.clear();
            PaintLayer(0, 0, layer_w, layer_h, start);
            layer_valid = true;
        } else {
            PaintLayer(x, y, w, h, start);
            Cleaned(x, y, w, h);
        }
        ComposeToWindow(x, y, w, h, start);
        return;
    }
    // The layer is left behind here: what changed is painted into it later.
    MarkDirty(x, y, x + w, y + h);
    dbmap = XCreatePixmap(dpy, RootWindow(dpy, scr), static_cast<unsigned>(w),
                          static_cast<unsigned>(h), DefaultDepth(dpy, scr));
    if (const CompositeFormats* f = composite_formats())
        dbpict = XRenderCreatePicture(dpy, dbmap, f->screen, 0, nullptr);
    if (dragged) {
        XCopyArea(dpy, under, dbmap, gc, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0, 0);
        if (dragged->Intersects(x, y, w, h)) dragged->ExposeRegion(x, y, w, h);
    } else {
        PaintMembers(x, y, w, h, nullptr);
    }
    XCopyArea(dpy, dbmap, win, gc, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), x, y);
    if (dbpict) XRenderFreePicture(dpy, dbpict);
    dbpict = 0;
    XFreePixmap(dpy, dbmap);
    dbmap = 0;
}

void DBObjectStack::Cleaned(int x, int y, int w, int h) {
    dirty.erase(std::remove_if(dirty.begin(), dirty.end(),
                               [&](const XRectangle& r) {
                                   return r.x >= x && r.y >= y && r.x + r.width <= x + w && r.y + r.height <= y + h;
                               }),
                dirty.end());
}

namespace {
// Rectangles that lie close together merged into their bounding box where
// that adds at most `spare` pixels: each repaint costs about as much as
// that many pixels before the first.
std::vector<XRectangle> merged_rects(std::vector<XRectangle> rs, long long spare) {
    auto area = [](long long w, long long h) { return w * h; };
    bool merged = true;
    while (merged && rs.size() > 1) {
        merged = false;
        for (size_t i = 0; i < rs.size() && !merged; ++i)
            for (size_t j = i + 1; j < rs.size() && !merged; ++j) {
                const XRectangle a = rs[i], b = rs[j];
                const int x1 = std::min(a.x, b.x), y1 = std::min(a.y, b.y);
                const int x2 = std::max(a.x + a.width, b.x + b.width), y2 = std::max(a.y + a.height, b.y + b.height);
                if (area(x2 - x1, y2 - y1) > area(a.width, a.height) + area(b.width, b.height) + spare) continue;
                rs[i] = XRectangle{static_cast<short>(x1), static_cast<short>(y1), static_cast<unsigned short>(x2 - x1),
                                   static_cast<unsigned short>(y2 - y1)};
                rs.erase(rs.begin() + static_cast<long>(j));
                merged = true;
            }
    }
    return rs;
}
}  // namespace

void DBObjectStack::ExposeRects(const std::vector<XRectangle>& given) {
    const std::vector<XRectangle> rects = merged_rects(given, 4096);
    size_t start = 0;
    bool inside = rects.size() > 1;
    int bx1 = 0, by1 = 0, bx2 = 0, by2 = 0;
    for (size_t i = 0; i < rects.size() && inside; ++i) {
        const XRectangle& r = rects[i];
        inside = r.width > 0 && r.height > 0 && InsideWindow(r.x, r.y, r.width, r.height);
        bx1 = i ? std::min(bx1, int(r.x)) : r.x;
        by1 = i ? std::min(by1, int(r.y)) : r.y;
        bx2 = i ? std::max(bx2, r.x + int(r.width)) : r.x + r.width;
        by2 = i ? std::max(by2, r.y + int(r.height)) : r.y + r.height;
    }
    if (!inside || DraggedOnTop() || !LayerStart(&start) || !FitLayer() || !layer_valid) {
        ObjectStack::ExposeRects(rects);
        return;
    }
    DropUnder();
    // One walk over the table for the members that meet any of them.
    std::vector<Slot> met;
    for (size_t i = start; i < slots.size(); ++i) {
        const Slot s = slots[i];
        if (s.obj && !(s.x2 < bx1 || bx2 < s.x1 || s.y2 < by1 || by2 < s.y1)) met.push_back(s);
    }
    if (!PaintLayerRects(rects, met))
        for (const XRectangle& r : rects) PaintLayerFrom(r.x, r.y, r.width, r.height, met.data(), met.data() + met.size());
    for (const XRectangle& r : rects) Cleaned(r.x, r.y, r.width, r.height);
    for (const XRectangle& r : rects) ComposeToWindow(r.x, r.y, r.width, r.height, start);
}

void DBObjectStack::ShowRegion(int x, int y, int w, int h) {
    size_t start = 0;
    if (w <= 0 || h <= 0 || !layer_valid || DraggedOnTop() || !InsideWindow(x, y, w, h) ||
        !LayerStart(&start) || layer_w != win_size_x || layer_h != win_size_y) {
        ExposeRegion(x, y, w, h);
        return;
    }
    PaintDirty(start);
    ComposeToWindow(x, y, w, h, start);
}

// --- WindowObjectStack ----------------------------------------------------

WindowObjectStack::~WindowObjectStack() = default;

void WindowObjectStack::ExposeWindowRegion(unsigned long window, int x, int y, int w, int h) {
    auto known = member_of_window.find(window);
    if (known != member_of_window.end()) {
        known->second->ExposeWindowRegion(window, x, y, w, h);
        return;
    }
    for (Object* o = first; o; o = o->next) {
        if (Window own = o->GetWindow()) Learn(o, own);
        o->ExposeWindowRegion(window, x, y, w, h);
    }
}

void WindowObjectStack::Learn(Object* obj, unsigned long window) {
    auto had = window_of_member.find(obj);
    if (had != window_of_member.end()) {
        if (had->second == window) return;
        member_of_window.erase(had->second);
    }
    window_of_member[obj] = window;
    member_of_window[window] = obj;
}

void WindowObjectStack::Remove(Object* obj) {
    auto had = window_of_member.find(obj);
    if (had != window_of_member.end()) {
        member_of_window.erase(had->second);
        window_of_member.erase(had);
    }
    ObjectStack::Remove(obj);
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
