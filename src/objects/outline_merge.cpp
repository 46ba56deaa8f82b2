#include "objects/outline_merge.h"

#include <algorithm>
#include <cmath>

int SamePoint(const Vec2& a, const Vec2& b) {
    return std::fabs(a.x_val - b.x_val) < 1e-10 && std::fabs(a.y_val - b.y_val) < 1e-10;
}

ImageBox ImageBox::Empty() {
    const Real inf = HUGE_VAL;
    return ImageBox{inf, inf, -inf, -inf};
}

void ImageBox::Add(const Vec2& p) {
    // std::min and std::max keep the first argument against NaN.
    x0 = std::min(x0, p.x_val);
    x1 = std::max(x1, p.x_val);
    y0 = std::min(y0, p.y_val);
    y1 = std::max(y1, p.y_val);
}

void ImageBox::Add(const ImageBox& b) {
    x0 = std::min(x0, b.x0);
    x1 = std::max(x1, b.x1);
    y0 = std::min(y0, b.y0);
    y1 = std::max(y1, b.y1);
}

ImageBox BoxOf(const Vec2List& l, const Vec2& centre) {
    ImageBox b = ImageBox::Empty();
    for (int k = 0; k < l.Len(); k++) b.Add(centre + l[k]);
    return b;
}

// Every difference in x, or every one in y, is at least 1e-10. Rounding
// keeps the order of differences, so the corners bound every pair.
bool Apart(const ImageBox& a, const ImageBox& b) {
    return a.x0 - b.x1 >= 1e-10 || b.x0 - a.x1 >= 1e-10 || a.y0 - b.y1 >= 1e-10 || b.y0 - a.y1 >= 1e-10;
}

namespace {

const Real kCellsPerPixel = 16.0;

// The cell of coordinate v, held within a range where the key has room:
// beyond it cells only get crowded, SamePoint still decides.
int64_t CellOf(Real v) {
    const Real c = std::floor(v * kCellsPerPixel);
    const Real bound = 1 << 30;
    if (c > bound) return 1 << 30;
    if (c < -bound) return -(1 << 30);
    return static_cast<int64_t>(c);
}

bool Finite(const Vec2& p) { return std::isfinite(p.x_val) && std::isfinite(p.y_val); }

}  // namespace

uint64_t OutlineEdges::CellKey(int64_t cx, int64_t cy) {
    return (static_cast<uint64_t>(cx) << 32) ^ static_cast<uint64_t>(static_cast<uint32_t>(cy));
}

size_t OutlineEdges::CellSlot(uint64_t key, size_t mask) {
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & mask;
}

size_t OutlineEdges::Probe(uint64_t key) const {
    const size_t mask = cell_heads.size() - 1;
    size_t i = CellSlot(key, mask);
    while (cell_heads[i] != -2 && cell_keys[i] != key) i = (i + 1) & mask;
    return i;
}

const int* OutlineEdges::CellHead(uint64_t key) const {
    if (cell_heads.empty()) return nullptr;
    const size_t i = Probe(key);
    return cell_heads[i] == -2 ? nullptr : &cell_heads[i];
}

int& OutlineEdges::CellHeadMade(uint64_t key) {
    if (2 * (cell_count + 1) > cell_heads.size()) {
        // Twice the room, every cell put in again.
        std::vector<uint64_t> keys(std::max<size_t>(64, 2 * cell_heads.size()));
        std::vector<int> heads(keys.size(), -2);
        const size_t mask = keys.size() - 1;
        for (size_t k = 0; k < cell_heads.size(); k++) {
            if (cell_heads[k] == -2) continue;
            size_t i = CellSlot(cell_keys[k], mask);
            while (heads[i] != -2) i = (i + 1) & mask;
            keys[i] = cell_keys[k];
            heads[i] = cell_heads[k];
        }
        cell_keys.swap(keys);
        cell_heads.swap(heads);
    }
    const size_t i = Probe(key);
    if (cell_heads[i] != -2) return cell_heads[i];
    cell_keys[i] = key;
    cell_heads[i] = -1;
    cell_count++;
    return cell_heads[i];
}

int OutlineEdges::Find(const Vec2& p) const {
    // A point that is not finite is the same as no point.
    if (!Finite(p)) return -1;
    // The same point lies within 1e-10: in this cell or a neighbour.
    const int64_t x0 = CellOf(p.x_val - 1e-10), x1 = CellOf(p.x_val + 1e-10);
    const int64_t y0 = CellOf(p.y_val - 1e-10), y1 = CellOf(p.y_val + 1e-10);
    for (int64_t cx = x0; cx <= x1; cx++)
        for (int64_t cy = y0; cy <= y1; cy++) {
            const int* head = CellHead(CellKey(cx, cy));
            if (!head) continue;
            for (int id = *head; id >= 0; id = points[id].next_in_cell)
                if (SamePoint(points[id].p, p)) return id;
        }
    return -1;
}

int OutlineEdges::FindOrAdd(const Vec2& p) {
    int id = Find(p);
    if (id >= 0) return id;
    if (!free_points.empty()) {
        id = free_points.back();
        free_points.pop_back();
        points[id] = Point();
    } else {
        id = static_cast<int>(points.size());
        points.emplace_back();
    }
    Point& pt = points[id];
    pt.p = p;
    pt.live = true;
    if (Finite(p)) {
        int& head = CellHeadMade(CellKey(CellOf(p.x_val), CellOf(p.y_val)));
        pt.next_in_cell = head;
        head = id;
    }
    return id;
}

void OutlineEdges::DropPointIfUnused(int id) {
    Point& pt = points[id];
    if (!pt.live || pt.first_out >= 0 || pt.in > 0) return;
    pt.live = false;
    free_points.push_back(id);
    if (!Finite(pt.p)) return;
    const size_t i = Probe(CellKey(CellOf(pt.p.x_val), CellOf(pt.p.y_val)));
    if (cell_heads[i] == -2) return;  // not in the table (cannot happen for a live point)
    int& head = cell_heads[i];
    if (head == id) {
        head = pt.next_in_cell;
        if (head < 0) EraseCell(i);
        return;
    }
    for (int k = head; k >= 0; k = points[k].next_in_cell)
        if (points[k].next_in_cell == id) {
            points[k].next_in_cell = pt.next_in_cell;
            return;
        }
}

void OutlineEdges::EraseCell(size_t i) {
    const size_t mask = cell_heads.size() - 1;
    for (size_t j = (i + 1) & mask; cell_heads[j] != -2; j = (j + 1) & mask) {
        // A cell stays where it is when its home lies cyclically in (i, j].
        const size_t home = CellSlot(cell_keys[j], mask);
        const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
        if (stays) continue;
        cell_keys[i] = cell_keys[j];
        cell_heads[i] = cell_heads[j];
        i = j;
    }
    cell_heads[i] = -2;
    cell_count--;
}

void OutlineEdges::AddEdge(int a, int b) {
    int e;
    if (!free_edges.empty()) {
        e = free_edges.back();
        free_edges.pop_back();
    } else {
        e = static_cast<int>(edges.size());
        edges.emplace_back();
    }
    edges[e] = Edge{b, points[a].first_out};
    points[a].first_out = e;
    points[b].in++;
    edge_count++;
}

bool OutlineEdges::RemoveEdge(int a, int b) {
    for (int* link = &points[a].first_out; *link >= 0; link = &edges[*link].next) {
        const int e = *link;
        if (edges[e].to != b) continue;
        *link = edges[e].next;
        free_edges.push_back(e);
        points[b].in--;
        edge_count--;
        return true;
    }
    return false;
}

void OutlineEdges::Assign(const Vec2List& l, const Vec2& centre) {
    *this = OutlineEdges();
    // Every point of l stays a point of the boundary, also one whose edges
    // cancel in l itself (a spike): it is a point of the outline, as a
    // start search sees it.
    keep_points = true;
    Toggle(l, centre);
    keep_points = false;
}

bool OutlineEdges::SharesPoint(const Vec2List& l, const Vec2& centre) const {
    for (int k = 0; k < l.Len(); k++) {
        const Vec2 p = centre + l[k];
        if (Apart(ImageBox{p.x_val, p.y_val, p.x_val, p.y_val}, box)) continue;
        const int id = Find(p);
        if (id >= 0 && points[id].live) return true;
    }
    return false;
}

bool OutlineEdges::SharesPoint(const OutlineEdges& o) const {
    for (const Point& pt : o.points) {
        if (!pt.live || Apart(ImageBox{pt.p.x_val, pt.p.y_val, pt.p.x_val, pt.p.y_val}, box)) continue;
        const int id = Find(pt.p);
        if (id >= 0 && points[id].live) return true;
    }
    return false;
}

bool OutlineEdges::Toggle(const Vec2List& l, const Vec2& centre) {
    const int n = l.Len();
    if (n == 0) return true;
    const ImageBox was = box;
    std::vector<int> ids(n);
    for (int k = 0; k < n; k++) {
        const Vec2 p = centre + l[k];
        ids[k] = FindOrAdd(p);
        box.Add(p);
    }
    std::vector<std::pair<int, int>> walked(n);
    for (int k = 0; k < n; k++) walked[k] = {ids[k], ids[(k + 1) % n]};
    return ToggleEdges(ids, walked, was);
}

bool OutlineEdges::Toggle(const OutlineEdges& o) {
    const ImageBox was = box;
    std::vector<int> ids, here(o.points.size(), -1);
    for (size_t k = 0; k < o.points.size(); k++) {
        const Point& pt = o.points[k];
        if (!pt.live || (pt.first_out < 0 && pt.in == 0)) continue;  // gone, or a lone point
        here[k] = FindOrAdd(pt.p);
        ids.push_back(here[k]);
    }
    box.Add(o.box);
    std::vector<std::pair<int, int>> walked;
    walked.reserve(o.edge_count);
    for (size_t k = 0; k < o.points.size(); k++)
        for (int e = o.points[k].live ? o.points[k].first_out : -1; e >= 0; e = o.edges[e].next)
            walked.push_back({here[k], here[o.edges[e].to]});
    return ToggleEdges(ids, walked, was);
}

bool OutlineEdges::ToggleEdges(const std::vector<int>& ids, const std::vector<std::pair<int, int>>& walked,
                               const ImageBox& was) {
    const bool had = edge_count > 0;
    std::vector<bool> touched(points.size(), false);
    for (const auto& w : walked) {
        const int a = w.first, b = w.second;
        if (a == b) continue;  // no edge
        touched[a] = touched[b] = true;
        // Walked the other way by the boundary: shared, so inside now.
        if (!RemoveEdge(b, a)) AddEdge(a, b);
    }
    const bool emptied = had && edge_count == 0;
    if (emptied) {
        // Undone by the same edges walked backwards.
        for (const auto& w : walked)
            if (w.first != w.second && !RemoveEdge(w.first, w.second)) AddEdge(w.second, w.first);
        box = was;
    }
    // Points that lost their last edge go; a lone point (an outline of
    // one point) stays, it is still a point of the outline.
    for (int id : ids)
        if (touched[id] && !keep_points) DropPointIfUnused(id);
    return !emptied;
}

void OutlineEdges::Build(Vec2List* out, const Vec2& centre) const {
    std::vector<Vec2> pts;
    pts.reserve(edge_count + 8);
    std::vector<int> next(points.size());  // the first edge not walked yet, per point
    for (size_t k = 0; k < points.size(); k++) next[k] = points[k].live ? points[k].first_out : -1;
    std::vector<int> stack, loop;
    bool first = true;
    Vec2 start(0.0, 0.0);
    for (int s = 0; s < static_cast<int>(points.size()); s++) {
        if (next[s] < 0) continue;
        // Every point has as many edges in as out, so the edges of a
        // connected part make one closed walk: Hierholzer's, without
        // recursion. The walk comes out backwards.
        loop.clear();
        stack.assign(1, s);
        while (!stack.empty()) {
            const int v = stack.back();
            const int e = next[v];
            if (e >= 0) {
                next[v] = edges[e].next;
                stack.push_back(edges[e].to);
            } else {
                loop.push_back(v);
                stack.pop_back();
            }
        }
        std::reverse(loop.begin(), loop.end());
        loop.pop_back();  // the start again
        if (first) {
            first = false;
            start = points[loop[0]].p;
            for (int id : loop) pts.push_back(points[id].p - centre);
            continue;
        }
        // A wall from the first point of the outline to this part and back.
        pts.push_back(start - centre);
        for (int id : loop) pts.push_back(points[id].p - centre);
        pts.push_back(points[loop[0]].p - centre);
    }
    out->Truncate(0);
    out->InsertAfter(-1, pts);
}
