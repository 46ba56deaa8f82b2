// The boundary of joined tiles as a set of directed edges between image
// points. A join toggles the edges of the smaller outline: an edge that the
// other side walks the opposite way is shared and goes, every other edge
// comes in. That costs time in proportion to the smaller outline, whatever
// the size of the group; the flat outline is built only when it is read.
#ifndef OBJECTS_OUTLINE_MERGE_H
#define OBJECTS_OUTLINE_MERGE_H

#include "geom/vec2.h"
#include "geom/vec2list.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <thread>
#include <utility>
#include <vector>

// Zeroed memory of at least `bytes` bytes (never nullptr: std::bad_alloc
// when there is none), and its release.
void* ZeroedBlock(size_t bytes);
void FreeZeroedBlock(void* m, size_t bytes);

// Whether two image points are the same point: both coordinates differ by
// less than 1e-10.
int SamePoint(const Vec2& a, const Vec2& b);

// The box around image points; points that are not a number are left out.
struct ImageBox {
    Real x0, y0, x1, y1;
    // A box that holds nothing.
    static ImageBox Empty();
    void Add(const Vec2& p);
    void Add(const ImageBox& b);
    bool IsEmpty() const { return !(x0 <= x1 && y0 <= y1); }
};

// The box of the image points centre + p of an outline.
ImageBox BoxOf(const Vec2List& l, const Vec2& centre);

// Whether no point in box a can be the same as a point in box b.
bool Apart(const ImageBox& a, const ImageBox& b);

// Memory for n objects of a plain type T, all bytes zero. A big block comes
// zeroed from the system page by page as it is first written, so a table
// that grows costs no pass to clear it. Move-only.
template <class T>
class ZeroedMemory {
public:
    ZeroedMemory() = default;
    explicit ZeroedMemory(size_t n) : bytes(n * sizeof(T)), m(static_cast<T*>(ZeroedBlock(bytes))) {}
    ~ZeroedMemory() { FreeZeroedBlock(m, bytes); }
    ZeroedMemory(ZeroedMemory&& o) noexcept : bytes(o.bytes), m(o.m) {
        o.m = nullptr;
        o.bytes = 0;
    }
    ZeroedMemory& operator=(ZeroedMemory&& o) noexcept {
        std::swap(bytes, o.bytes);
        std::swap(m, o.m);
        return *this;
    }
    T& operator[](size_t i) const { return m[i]; }
    size_t Bytes() const { return bytes; }
    T* Block() const { return m; }

private:
    size_t bytes = 0;
    T* m = nullptr;
};

// Maps in the pages of a block on a thread of its own, without writing to
// them: the block can be used meanwhile, and its first writes then find
// the pages there. Where the system cannot, nothing is done. Moving one
// waits for both.
class PageMapper {
public:
    PageMapper() = default;
    ~PageMapper() { Wait(); }
    PageMapper(PageMapper&& o) noexcept { o.Wait(); }
    PageMapper& operator=(PageMapper&& o) noexcept {
        Wait();
        o.Wait();
        return *this;
    }
    // Starts on bytes from m; waits for the block before first.
    void Start(void* m, size_t bytes);
    // Until the thread is done: before the block goes.
    void Wait();

private:
    std::thread worker;
};

// Gives a block from malloc back. A large one is held until
// FreeHeldBlocks, which the program calls when it is idle: giving a few
// megabytes back to the system (unmapping them, or the heap's trim) costs
// up to a millisecond or two, which the join that ends a large boundary
// would otherwise pay. Past a bound (64 MB held) blocks go at once.
void FreeLater(void* m, size_t bytes);
void FreeHeldBlocks();

// The allocator of a boundary's larger arrays: their memory goes back by
// FreeLater.
template <class T>
struct LateFreeAllocator {
    using value_type = T;
    LateFreeAllocator() = default;
    template <class U>
    LateFreeAllocator(const LateFreeAllocator<U>&) {}
    T* allocate(size_t n) {
        void* m = std::malloc(n > 0 ? n * sizeof(T) : 1);
        if (!m) throw std::bad_alloc();
        return static_cast<T*>(m);
    }
    void deallocate(T* m, size_t n) { FreeLater(m, n * sizeof(T)); }
    template <class U>
    bool operator==(const LateFreeAllocator<U>&) const { return true; }
    template <class U>
    bool operator!=(const LateFreeAllocator<U>&) const { return false; }
};
template <class T>
using LateFreeVector = std::vector<T, LateFreeAllocator<T>>;

// A block of bytes made in advance for a vector that is about to grow to
// that size, its pages mapped in meanwhile on another thread; one is kept,
// the largest asked for. Taking it, when it has that size, leaves none.
void PrepareBlock(size_t bytes);
void* TakePreparedBlock(size_t bytes);

// A LateFreeAllocator that takes the prepared block when it fits: a big
// boundary's array of points would otherwise meet a page fault on every
// page of its new memory in the join that grows it.
template <class T>
struct PreparedAllocator : LateFreeAllocator<T> {
    PreparedAllocator() = default;
    template <class U>
    PreparedAllocator(const PreparedAllocator<U>&) {}
    T* allocate(size_t n) {
        if (void* m = TakePreparedBlock(n * sizeof(T))) return static_cast<T*>(m);
        return LateFreeAllocator<T>::allocate(n);
    }
};

class OutlineEdges {
public:
    // The edges of the closed outline l (image points centre + l[k]).
    void Assign(const Vec2List& l, const Vec2& centre);

    // Whether a point of the closed outline l lies on this boundary.
    bool SharesPoint(const Vec2List& l, const Vec2& centre) const;
    // Toggles the edges of the closed outline l into this boundary. When
    // that would leave no edge (l is this boundary walked backwards, a rim
    // with nothing around it) nothing changes and the answer is false; so
    // too, with must_meet, when l has no point on this boundary.
    bool Toggle(const Vec2List& l, const Vec2& centre, bool must_meet = false);
    // The same with another boundary: its edges, without its outline.
    bool SharesPoint(const OutlineEdges& o) const;
    bool Toggle(const OutlineEdges& o, bool must_meet = false);

    // The box of the boundary's points, kept as edges come in: a join's
    // box is the box of both sides, as every extreme point of the joined
    // region lies on its boundary.
    const ImageBox& Box() const { return box; }
    int EdgeCount() const { return edge_count; }

    // The boundary as one closed outline relative to centre: each connected
    // part walked once along its edges, the parts after the first (holes)
    // reached from its first point along a wall walked both ways, as the
    // even-odd fill of a polygon leaves such a pair out.
    void Build(Vec2List* out, const Vec2& centre) const;

private:
    // Nearly every point of a boundary has one edge out: that one is kept
    // in the point, any others in a chain of Extra.
    struct Extra {
        int to, next;  // next: the next extra edge from the same point, or -1
    };
    struct Point {
        Vec2 p;
        int out = -1;       // the end of the first edge from here, or -1
        int more_out = -1;  // the chain of further edges from here, or -1
        int in = 0;         // how many edges end here; -1: a free place
    };
    std::vector<Point, PreparedAllocator<Point>> points;
    LateFreeVector<int> free_points;
    LateFreeVector<Extra> extras;
    LateFreeVector<int> free_extras;
    // The finite points by cell of 1/16 pixel, in an open table (linear
    // probing from the place of the cell, kept at most half full). Each
    // entry holds the point itself, so a look-up reads the table only.
    // The memory comes zeroed, which is every entry free.
    struct Entry {
        Vec2 p;
        int tag;        // 0: free, -1: gone (in a table being emptied), else id + 1
        uint32_t home;  // the place its run starts, CellSlot of its cell
    };
    struct Table {
        ZeroedMemory<Entry> e;
        size_t size = 0;   // a power of two, or 0
        size_t count = 0;  // entries in use
        // A table of n free entries.
        static Table OfSize(size_t n);
        // The point in the run from place i that is the same as p, or -1.
        int FindFrom(const Vec2& p, size_t i) const;
    };
    // A table that grows is not built afresh at once: the entries of the
    // one it outgrew (old) move over a few at a time as points come in,
    // and until then a look-up reads both. old entries before old_next
    // have moved.
    Table table, old;
    size_t old_next = 0;
    // The table the next growth takes, made once this one is a quarter
    // full, its pages mapped in meanwhile by another thread: the join that
    // grows the table would otherwise meet every page fault of the fresh
    // one at once.
    Table next;
    // Makes next when its time has come.
    void PrepareNext();
    // The place of the run that holds the points of cell (cx, cy).
    static size_t CellSlot(int64_t cx, int64_t cy, size_t mask);
    // Where the run of entries that may hold p starts in t.
    static size_t Home(const Vec2& p, const Table& t);
    // Makes room for `more` entries on top of those there, so that adding
    // them moves none.
    void Reserve(size_t more);
    // How many places of old to move over as `more` entries come in: all of
    // it before the table is half full, so its places are spread over the
    // entries the table has room for.
    size_t OldShare(size_t more) const;
    // Moves the entries of up to n places of old into table.
    void MoveOld(size_t n);
    // Puts point id in the table, in the first free entry from place i on
    // (no entry between its home and i may be free).
    void Insert(int id, size_t home, size_t i);
    // Takes point id out of the table, moving back the entries after it
    // that would no longer be found; or out of old, where it is marked gone.
    void Erase(int id, size_t home);
    ImageBox box = ImageBox::Empty();
    int edge_count = 0;
    bool keep_points = false;  // while Assign toggles

    // The point that is the same as p, or -1.
    int Find(const Vec2& p) const;
    // The same, for a point whose every same point lies in its own cell,
    // looked for from its home i in the table (and in old); *end: the free
    // place of the table that ended the look, when none was found.
    int FindFrom(const Vec2& point, size_t i, size_t* end = nullptr) const;
    // The point that is the same as p, made when there is none (*made);
    // room must be reserved.
    int FindOrAdd(const Vec2& p, bool* made);
    // A place in points for p, in no table entry.
    int PlaceFor(const Vec2& p);
    // A new point p, in the table when it is finite: in the first free
    // entry from place end on, kNoHome for its home. Room must be reserved.
    int NewPoint(const Vec2& p, size_t end);
    // Whether point id is in use but without an edge.
    bool Unused(int id) const;
    // Frees those of ids that are still unused.
    void DropPoints(const LateFreeVector<int>& ids);
    // Empties the table (and old) and puts every point in use back in.
    void RefillTable();
    // Toggles the edges walked (pairs of points), then drops the points
    // that lost their last edge; was: the box before.
    bool ToggleEdges(const LateFreeVector<std::pair<int, int>>& walked, const ImageBox& was);
    void AddEdge(int a, int b);
    // Removes an edge a -> b; answers whether there was one.
    bool RemoveEdge(int a, int b);
    // Scratch room kept between toggles: a big boundary's lists would
    // otherwise be fresh memory on every join.
    LateFreeVector<int> scratch_ids, scratch_lost;
    LateFreeVector<size_t> scratch_homes, scratch_ends;
    LateFreeVector<std::pair<int, int>> scratch_walked;
    // Maps in next's pages; declared last, so that it is done before the
    // tables go.
    PageMapper next_mapper;
};

#endif
