#include "objects/outline_merge.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>

#include <sys/mman.h>

namespace {

// Blocks smaller than this go back at once: malloc keeps them in its heap
// without asking the system.
const size_t kHoldFrom = size_t(64) << 10;
// Held blocks past this many bytes are freed at once.
const size_t kHoldAtMost = size_t(64) << 20;

// Never torn down: a boundary that goes while the program ends still
// finds it.
std::vector<void*>& held_blocks() {
    static std::vector<void*>* held = new std::vector<void*>;
    return *held;
}
size_t held_bytes = 0;

// The blocks held (as the spares and the prepared block below) are shared
// by every boundary, and a join's toggle may run on a thread of its own
// while the program goes on: each of the three has a lock.
std::mutex& block_lock() {
    static std::mutex* m = new std::mutex;
    return *m;
}

}  // namespace

void FreeLater(void* m, size_t bytes) {
    if (!m) return;
    std::lock_guard<std::mutex> hold(block_lock());
    if (bytes >= kHoldFrom && held_bytes + bytes <= kHoldAtMost) {
        try {
            held_blocks().push_back(m);
            held_bytes += bytes;
            return;
        } catch (const std::bad_alloc&) {
            // no room to note it: freed now
        }
    }
    std::free(m);
}

void FreeHeldBlocks() {
    std::lock_guard<std::mutex> hold(block_lock());
    for (void* m : held_blocks()) std::free(m);
    held_blocks().clear();
    held_bytes = 0;
}

namespace {

// Large blocks of boundaries that went (the smaller side of a join, a table
// that was outgrown) kept for the next table of the same size: clearing
// memory that is mapped in costs far less than the page faults of fresh
// memory on its first writes, which would land in the join that grows a
// table. The largest few are kept.
struct SpareBlock {
    void* m = nullptr;
    size_t bytes = 0;
};
const size_t kSpareFrom = size_t(256) << 10;
SpareBlock spare_blocks[4];

void* TakeSpare(size_t bytes) {
    for (SpareBlock& s : spare_blocks)
        if (s.m && s.bytes == bytes) {
            void* m = s.m;
            s = SpareBlock{};
            return std::memset(m, 0, bytes);
        }
    return nullptr;
}

// Keeps m in place of an empty or the smallest spare, when that is smaller;
// frees what is not kept.
void OfferSpare(void* m, size_t bytes) {
    SpareBlock* least = &spare_blocks[0];
    for (SpareBlock& s : spare_blocks)
        if (!s.m || (least->m && s.bytes < least->bytes)) least = &s;
    if (least->m && least->bytes >= bytes) {
        FreeLater(m, bytes);
        return;
    }
    const SpareBlock out = *least;
    *least = SpareBlock{m, bytes};
    FreeLater(out.m, out.bytes);
}

std::mutex& spare_lock() {
    static std::mutex* m = new std::mutex;
    return *m;
}

}  // namespace

void* ZeroedBlock(size_t bytes) {
    if (bytes >= kSpareFrom) {
        std::lock_guard<std::mutex> hold(spare_lock());
        if (void* m = TakeSpare(bytes)) return m;
    }
    void* m = std::calloc(1, bytes ? bytes : 1);
    if (!m) throw std::bad_alloc();
    return m;
}

void FreeZeroedBlock(void* m, size_t bytes) {
    if (m && bytes >= kSpareFrom) {
        std::lock_guard<std::mutex> hold(spare_lock());
        OfferSpare(m, bytes);
    } else {
        FreeLater(m, bytes);
    }
}

void PageMapper::Start(void* m, size_t bytes) {
    Wait();
#ifdef MADV_POPULATE_WRITE
    // Whole pages only: the block's first and last may be shared.
    const uintptr_t page = 4096;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(m) + page - 1) / page * page;
    const uintptr_t to = (reinterpret_cast<uintptr_t>(m) + bytes) / page * page;
    if (to <= from) return;
    try {
        worker = std::thread([from, to] { madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE); });
    } catch (const std::system_error&) {
        // No thread: the pages are mapped in as they are first written.
    }
#else
    (void)m;
    (void)bytes;
#endif
}

void PageMapper::Wait() {
    if (worker.joinable()) worker.join();
}

namespace {

struct PreparedBlock {
    void* m = nullptr;
    size_t bytes = 0;
    PageMapper mapper;
    ~PreparedBlock() {
        mapper.Wait();
        std::free(m);
    }
};
PreparedBlock prepared;

std::mutex& prepared_lock() {
    static std::mutex* m = new std::mutex;
    return *m;
}

}  // namespace

void PrepareBlock(size_t bytes) {
    std::lock_guard<std::mutex> hold(prepared_lock());
    if (bytes <= prepared.bytes) return;
    void* m = std::malloc(bytes);
    if (!m) return;  // the vector asks for it itself, maybe in vain
    prepared.mapper.Wait();
    FreeLater(prepared.m, prepared.bytes);
    prepared.m = m;
    prepared.bytes = bytes;
    prepared.mapper.Start(m, bytes);
}

void* TakePreparedBlock(size_t bytes) {
    std::lock_guard<std::mutex> hold(prepared_lock());
    if (!prepared.m || prepared.bytes != bytes) return nullptr;
    // Whatever the thread has not mapped in yet is mapped in as written;
    // the thread writes nothing, so it may go on while the block is used.
    void* m = prepared.m;
    prepared.m = nullptr;
    prepared.bytes = 0;
    return m;
}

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
const Real kCellBound = 1 << 30;
const size_t kNoHome = ~size_t(0);
// How many places ahead a loop over points fetches the table entries that
// it is going to read: enough to cover a cache miss.
const size_t kAhead = 16;

// The cell of coordinate v, held within a range where the key has room:
// beyond it cells only get crowded, SamePoint still decides. v is finite.
int64_t CellOf(Real v) {
    const Real c = v * kCellsPerPixel;
    if (c >= kCellBound) return 1 << 30;
    if (c <= -kCellBound) return -(1 << 30);
    const int64_t i = static_cast<int64_t>(c);
    return i - (i > c);  // the floor: the cast rounds towards zero
}

// Whether every coordinate within 1e-10 of v has v's cell: v lies well
// inside it (a hundredth of a cell covers the margin and any rounding of it).
bool InsideCell(Real v) {
    const Real f = v * kCellsPerPixel - static_cast<Real>(CellOf(v));
    return f > 0.01 && f < 0.99;
}

bool Finite(const Vec2& p) { return std::isfinite(p.x_val) && std::isfinite(p.y_val); }

bool InBox(const Vec2& p, const ImageBox& b) { return !Apart(ImageBox{p.x_val, p.y_val, p.x_val, p.y_val}, b); }

}  // namespace

// Cells of one block of 2 x 2 pixels share a run of 16 places, the block
// hashed (the top bits of a multiplicative hash see every bit of both
// coordinates), the half-pixel square within it in the low bits: points
// near each other, which a join mostly looks up one after another, lie in
// a few cache lines.
size_t OutlineEdges::CellSlot(int64_t cx, int64_t cy, size_t mask) {
    const uint64_t block =
            (static_cast<uint64_t>(cx >> 5) << 32) ^ static_cast<uint64_t>(static_cast<uint32_t>(cy >> 5));
    const size_t square = static_cast<size_t>(((cy >> 3) & 3) << 2 | ((cx >> 3) & 3));
    const int bits = __builtin_ctzll(mask + 1);
    return (static_cast<size_t>((block * 0x9E3779B97F4A7C15ull) >> (68 - bits)) << 4 | square) & mask;
}

size_t OutlineEdges::Home(const Vec2& p, const Table& t) {
    return CellSlot(CellOf(p.x_val), CellOf(p.y_val), t.size - 1);
}

OutlineEdges::Table OutlineEdges::Table::OfSize(size_t n) {
    Table t;
    t.e = ZeroedMemory<Entry>(n);
    t.size = n;
    return t;
}

int OutlineEdges::Table::FindFrom(const Vec2& p, size_t i) const {
    const size_t mask = size - 1;
    for (; e[i].tag != 0; i = (i + 1) & mask)
        if (e[i].tag > 0 && SamePoint(e[i].p, p)) return e[i].tag - 1;
    return -1;
}

size_t OutlineEdges::OldShare(size_t more) const {
    if (!old.size) return 0;
    const size_t used = table.count + old.count;
    const size_t room = table.size / 2 > used ? table.size / 2 - used : 1;
    return (old.size - old_next) * std::min(more, room) / room + 256;
}

void OutlineEdges::Reserve(size_t more) {
    // The array of points grows to twice its room when it is full; from
    // half full on its next memory is made ready.
    const size_t room = points.capacity();
    if (room * sizeof(Point) >= (size_t(256) << 10) && 2 * (points.size() + more) > room)
        PrepareBlock(2 * room * sizeof(Point));
    MoveOld(OldShare(more));
    const size_t need = 2 * (table.count + old.count + more);
    if (need <= table.size) {
        PrepareNext();
        return;
    }
    MoveOld(old.size);
    size_t size = std::max<size_t>(64, table.size);
    while (size < need) size *= 2;
    old = std::move(table);
    if (next.size == size) {
        table = std::move(next);
    } else {
        table = Table::OfSize(size);
        next_mapper.Wait();
    }
    next = Table();
    old_next = 0;
    MoveOld(OldShare(more));
}

void OutlineEdges::PrepareNext() {
    // Below this a fresh table costs few page faults.
    const size_t kPrepareFrom = 8192;
    if (next.size || table.size < kPrepareFrom || 4 * (table.count + old.count) < table.size) return;
    next = Table::OfSize(2 * table.size);
    next_mapper.Start(next.e.Block(), next.e.Bytes());
}

void OutlineEdges::MoveOld(size_t n) {
    if (!old.size) return;
    const size_t mask = table.size - 1;
    const size_t end = std::min(old.size, old_next + n);
    for (; old_next < end && old.count > 0; old_next++) {
        Entry& x = old.e[old_next];
        if (x.tag <= 0) continue;
        const size_t home = Home(x.p, table);
        size_t i = home;
        while (table.e[i].tag != 0) i = (i + 1) & mask;
        table.e[i] = Entry{x.p, x.tag, static_cast<uint32_t>(home)};
        table.count++;
        x.tag = -1;  // gone, still a step in the runs of old
        old.count--;
    }
    if (old_next == old.size || old.count == 0) {
        old = Table();
        old_next = 0;
    }
}

void OutlineEdges::Insert(int id, size_t home, size_t i) {
    const size_t mask = table.size - 1;
    while (table.e[i].tag != 0) i = (i + 1) & mask;
    table.e[i] = Entry{points[id].p, id + 1, static_cast<uint32_t>(home)};
    table.count++;
}

void OutlineEdges::Erase(int id, size_t home) {
    const size_t mask = table.size - 1;
    size_t i = home;
    while (table.e[i].tag != id + 1) {
        if (table.e[i].tag == 0) {
            // Not moved over yet: marked gone in old.
            if (!old.size) return;  // in neither (cannot happen for a finite point)
            const size_t omask = old.size - 1;
            for (size_t k = Home(points[id].p, old); old.e[k].tag != 0; k = (k + 1) & omask)
                if (old.e[k].tag == id + 1) {
                    old.e[k].tag = -1;
                    old.count--;
                    return;
                }
            return;
        }
        i = (i + 1) & mask;
    }
    for (size_t j = (i + 1) & mask; table.e[j].tag != 0; j = (j + 1) & mask) {
        // An entry stays where it is when its home lies cyclically in (i, j].
        const size_t h = table.e[j].home;
        const bool stays = i <= j ? (i < h && h <= j) : (i < h || h <= j);
        if (stays) continue;
        table.e[i] = table.e[j];
        i = j;
    }
    table.e[i].tag = 0;
    table.count--;
}

int OutlineEdges::FindFrom(const Vec2& p, size_t i, size_t* end) const {
    const size_t mask = table.size - 1;
    for (; table.e[i].tag != 0; i = (i + 1) & mask)
        if (SamePoint(table.e[i].p, p)) return table.e[i].tag - 1;
    if (end) *end = i;
    return old.size ? old.FindFrom(p, Home(p, old)) : -1;
}

int OutlineEdges::Find(const Vec2& p) const {
    // A point that is not finite is the same as no point.
    if (!Finite(p) || !table.size) return -1;
    if (InsideCell(p.x_val) && InsideCell(p.y_val)) return FindFrom(p, Home(p, table));
    // The same point lies within 1e-10: in this cell or a neighbour. The
    // run from a cell's place holds all of its points (and maybe others).
    const int64_t x0 = CellOf(p.x_val - 1e-10), x1 = CellOf(p.x_val + 1e-10);
    const int64_t y0 = CellOf(p.y_val - 1e-10), y1 = CellOf(p.y_val + 1e-10);
    for (const Table* t : {&table, &old}) {
        if (!t->size) continue;
        for (int64_t cx = x0; cx <= x1; cx++)
            for (int64_t cy = y0; cy <= y1; cy++) {
                const int id = t->FindFrom(p, CellSlot(cx, cy, t->size - 1));
                if (id >= 0) return id;
            }
    }
    return -1;
}

int OutlineEdges::PlaceFor(const Vec2& p) {
    int id;
    if (!free_points.empty()) {
        id = free_points.back();
        free_points.pop_back();
        points[id] = Point();
    } else {
        id = static_cast<int>(points.size());
        points.emplace_back();
    }
    points[id].p = p;
    return id;
}

int OutlineEdges::NewPoint(const Vec2& p, size_t end) {
    const int id = PlaceFor(p);
    if (Finite(p)) {
        const size_t home = Home(p, table);
        Insert(id, home, end == kNoHome ? home : end);
    }
    return id;
}

int OutlineEdges::FindOrAdd(const Vec2& p, bool* made) {
    *made = true;
    if (Finite(p) && InsideCell(p.x_val) && InsideCell(p.y_val)) {
        // Nearly always: one cell to look in, and a new point goes in the
        // first free entry of its run, where the look ended.
        size_t end;
        const int id = FindFrom(p, Home(p, table), &end);
        if (id >= 0) {
            *made = false;
            return id;
        }
        return NewPoint(p, end);
    }
    const int id = Find(p);
    if (id >= 0) {
        *made = false;
        return id;
    }
    return NewPoint(p, kNoHome);
}

bool OutlineEdges::Unused(int id) const { return points[id].in == 0 && points[id].out < 0; }

void OutlineEdges::DropPoints(const LateFreeVector<int>& ids) {
    // The table places first, so that the entries a few points on can be
    // fetched while one is taken out.
    auto& homes = scratch_homes;
    homes.resize(ids.size());
    size_t going = 0;  // table entries that go (ids may repeat: at most this)
    for (size_t k = 0; k < ids.size(); k++) {
        homes[k] = Unused(ids[k]) && Finite(points[ids[k]].p) ? Home(points[ids[k]].p, table) : kNoHome;
        going += homes[k] != kNoHome;
    }
    // When most of the table goes (the smaller side of a join laid along the
    // bigger one), filling a cleared table with the points that stay costs
    // less than taking out each that goes; clearing costs far less per
    // place than a removal.
    const size_t entries = table.count + old.count;
    if (table.size && 2 * going > entries + table.size / 16) {
        for (int id : ids)
            if (Unused(id)) {
                points[id].in = -1;
                free_points.push_back(id);
            }
        RefillTable();
        return;
    }
    for (size_t k = 0; k < ids.size(); k++) {
        if (k + kAhead < ids.size() && homes[k + kAhead] != kNoHome) __builtin_prefetch(&table.e[homes[k + kAhead]]);
        const int id = ids[k];
        if (!Unused(id)) continue;  // a free place already, or in use again
        points[id].in = -1;
        free_points.push_back(id);
        if (homes[k] != kNoHome) Erase(id, homes[k]);
    }
}

void OutlineEdges::RefillTable() {
    std::memset(static_cast<void*>(&table.e[0]), 0, table.e.Bytes());
    table.count = 0;
    old = Table();
    old_next = 0;
    for (size_t id = 0; id < points.size(); id++) {
        const Point& pt = points[id];
        if (pt.in < 0 || !Finite(pt.p)) continue;
        const size_t home = Home(pt.p, table);
        Insert(static_cast<int>(id), home, home);
    }
}

void OutlineEdges::AddEdge(int a, int b) {
    Point& from = points[a];
    if (from.out < 0) {
        from.out = b;
    } else {
        int e;
        if (!free_extras.empty()) {
            e = free_extras.back();
            free_extras.pop_back();
        } else {
            e = static_cast<int>(extras.size());
            extras.emplace_back();
        }
        extras[e] = Extra{b, from.more_out};
        from.more_out = e;
    }
    points[b].in++;
    edge_count++;
}

bool OutlineEdges::RemoveEdge(int a, int b) {
    Point& from = points[a];
    if (from.out < 0) return false;
    if (from.out == b) {
        // The first extra edge, if any, moves into the point.
        const int e = from.more_out;
        if (e >= 0) {
            from.out = extras[e].to;
            from.more_out = extras[e].next;
            free_extras.push_back(e);
        } else {
            from.out = -1;
        }
    } else {
        int* link = &from.more_out;
        while (*link >= 0 && extras[*link].to != b) link = &extras[*link].next;
        if (*link < 0) return false;
        const int e = *link;
        *link = extras[e].next;
        free_extras.push_back(e);
    }
    points[b].in--;
    edge_count--;
    return true;
}

void OutlineEdges::Assign(const Vec2List& l, const Vec2& centre) {
    next_mapper.Wait();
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
        if (InBox(p, box) && Find(p) >= 0) return true;
    }
    return false;
}

bool OutlineEdges::SharesPoint(const OutlineEdges& o) const {
    for (size_t k = 0; k < o.points.size(); k++) {
        const Point& pt = o.points[k];
        if (pt.in >= 0 && InBox(pt.p, box) && Find(pt.p) >= 0) return true;
    }
    return false;
}

bool OutlineEdges::Toggle(const Vec2List& l, const Vec2& centre, bool must_meet) {
    const int n = l.Len();
    if (n == 0) return !must_meet;
    if (must_meet && !SharesPoint(l, centre)) return false;
    const ImageBox was = box;
    auto& ids = scratch_ids;
    ids.resize(n);
    Reserve(n);  // every point may be new
    bool made;
    for (int k = 0; k < n; k++) {
        const Vec2 p = centre + l[k];
        ids[k] = FindOrAdd(p, &made);
        box.Add(p);
    }
    auto& walked = scratch_walked;
    walked.resize(n);
    for (int k = 0; k < n; k++) walked[k] = {ids[k], ids[(k + 1) % n]};
    return ToggleEdges(walked, was);
}

bool OutlineEdges::Toggle(const OutlineEdges& o, bool must_meet) {
    const ImageBox was = box;
    const size_t n = o.points.size();
    // Where each of o's points is here (-1: not yet). Only points within
    // reach of this boundary's box are looked up, each from the table place
    // worked out beforehand, the entries a few points on fetched meanwhile.
    auto& here = scratch_ids;
    here.assign(n, -1);
    auto& homes = scratch_homes;
    homes.assign(n, kNoHome);
    auto used = [&o](size_t k) {  // not a free place, nor a lone point
        const Point& pt = o.points[k];
        return pt.in > 0 || (pt.in == 0 && pt.out >= 0);
    };
    auto& ends = scratch_ends;
    ends.assign(n, kNoHome);
    if (table.size)
        for (size_t k = 0; k < n; k++)
            if (used(k) && Finite(o.points[k].p) && InBox(o.points[k].p, box)) homes[k] = Home(o.points[k].p, table);
    size_t new_points = 0;
    bool met = false;
    for (size_t k = 0; k < n; k++) {
        if (k + kAhead < n && homes[k + kAhead] != kNoHome) __builtin_prefetch(&table.e[homes[k + kAhead]]);
        if (!used(k)) continue;
        const Vec2& p = o.points[k].p;
        if (homes[k] != kNoHome)
            here[k] = InsideCell(p.x_val) && InsideCell(p.y_val) ? FindFrom(p, homes[k], &ends[k]) : Find(p);
        if (here[k] >= 0)
            met = true;
        else
            new_points++;
    }
    if (must_meet && !met) return false;
    // The points new here. o's points are pairwise apart, so none of them
    // is the same as another: each goes in as it is, where its look ended
    // (entries only came in since), unless the table grew. Room is made for
    // them only, as the shared points go as their edges do.
    const size_t size_before = table.size;
    Reserve(new_points);
    const bool same_places = table.size == size_before;
    for (size_t k = 0; k < n; k++) {
        if (k + kAhead < n && same_places && ends[k + kAhead] != kNoHome) __builtin_prefetch(&table.e[ends[k + kAhead]]);
        if (here[k] < 0 && used(k)) here[k] = NewPoint(o.points[k].p, same_places ? ends[k] : kNoHome);
    }
    box.Add(o.box);
    auto& walked = scratch_walked;
    walked.clear();
    walked.reserve(o.edge_count);
    for (size_t k = 0; k < n; k++) {
        const Point& pt = o.points[k];
        if (pt.in < 0 || pt.out < 0) continue;
        walked.push_back({here[k], here[pt.out]});
        for (int e = pt.more_out; e >= 0; e = o.extras[e].next) walked.push_back({here[k], here[o.extras[e].to]});
    }
    return ToggleEdges(walked, was);
}

bool OutlineEdges::ToggleEdges(const LateFreeVector<std::pair<int, int>>& walked, const ImageBox& was) {
    const bool had = edge_count > 0;
    // The points left without an edge when one is taken out: they go at
    // the end, unless an edge came back to them.
    auto& lost = scratch_lost;
    lost.clear();
    auto toggle = [&](int a, int b) {
        // Walked the other way by the boundary: shared, so inside now.
        if (!RemoveEdge(b, a)) {
            AddEdge(a, b);
            return;
        }
        if (Unused(a)) lost.push_back(a);
        if (Unused(b)) lost.push_back(b);
    };
    for (size_t k = 0; k < walked.size(); k++) {
        if (k + kAhead < walked.size()) __builtin_prefetch(&points[walked[k + kAhead].second]);
        if (walked[k].first != walked[k].second) toggle(walked[k].first, walked[k].second);
    }
    const bool emptied = had && edge_count == 0;
    if (emptied) {
        // Undone by the same edges walked backwards.
        for (const auto& w : walked)
            if (w.first != w.second) toggle(w.second, w.first);
        box = was;
    }
    // A lone point (an outline of one point) stays, it is still a point of
    // the outline.
    if (!keep_points) DropPoints(lost);
    return !emptied;
}

void OutlineEdges::Build(Vec2List* out, const Vec2& centre) const {
    std::vector<Vec2> pts;
    pts.reserve(edge_count + 8);
    // The first edge not walked yet, per point: kOwn for the one in the
    // point, else the next extra edge, or -1. The walk reads the edges
    // from a compact copy (out, more_out), not from the points.
    const int kOwn = -2;
    const size_t n = points.size();
    std::vector<int> unwalked(n);
    std::vector<std::pair<int, int>> link(n);
    for (size_t k = 0; k < n; k++) {
        const Point& pt = points[k];
        unwalked[k] = pt.in >= 0 && pt.out >= 0 ? kOwn : -1;
        link[k] = {pt.out, pt.more_out};
    }
    std::vector<int> stack, loop;
    bool first = true;
    Vec2 start(0.0, 0.0);
    for (int s = 0; s < static_cast<int>(points.size()); s++) {
        if (unwalked[s] == -1) continue;
        // Every point has as many edges in as out, so the edges of a
        // connected part make one closed walk: Hierholzer's, without
        // recursion. The walk comes out backwards.
        loop.clear();
        stack.assign(1, s);
        while (!stack.empty()) {
            const int v = stack.back();
            const int e = unwalked[v];
            if (e == kOwn) {
                unwalked[v] = link[v].second;
                stack.push_back(link[v].first);
            } else if (e >= 0) {
                unwalked[v] = extras[e].next;
                stack.push_back(extras[e].to);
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
