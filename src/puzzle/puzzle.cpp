#include "puzzle/puzzle.h"

#include <algorithm>
#include <cstdlib>

#include "base/handles.h"
#include "base/settings.h"
#include "puzzle/grid.h"
#include "stack/stack.h"

Puzzle::Puzzle() : width(0), height(0), tiles_left(0), p(nullptr), g(nullptr) {}

Puzzle::~Puzzle() {
    delete g;
    if (p) {
        for (int i = 0; i < width * height; i++) delete p[i];
        delete[] p;
    }
}

void Puzzle::Init(int img_width, int img_height, int cols, int rows, const char* sfx) {
    if (cols < 1) cols = 1;
    if (rows < 1) rows = 1;
    width = cols;
    height = rows;
    const int n = cols * rows;
    tiles_left = n;
    g = new Grid(cols + 1, rows + 1);

    PuzzleLayout l;
    plan_puzzle(img_width, img_height, cols, rows, sfx, g, &l);

    p = new Piece*[n];
    for (int i = 0; i < n; i++) p[i] = nullptr;
    members.assign(n, std::vector<int>());
    holder.resize(n);
    for (int i = 0; i < n; i++) {
        members[i].push_back(i);
        holder[i] = i;
    }
    for (int x = 0; x < cols; x++) {
        for (int y = 0; y < rows; y++) {
            int i = y * cols + x;
            Piece* t = new Piece;
            p[i] = t;
            t->Init(l.pfs[i]);
            t->SetPos(l.pos[i]);
            t->SetDir(l.dir[i]);
            if (l.flip[i]) t->FlipPage();
            stk->Append(t);
        }
    }
}

int Puzzle::SlotOf(const Piece* t) const {
    for (int k = width * height - 1; k >= 0; k--)
        if (p[k] == t) return k;
    return -1;
}

// The slots, ascending, whose tiles hold a grid neighbour (sides and
// corners) of one of the tiles of `slot`.
std::vector<int> Puzzle::NeighbourSlots(int slot) const {
    std::vector<int> out;
    for (int t : members[slot]) {
        const int tx = t % width, ty = t / width;
        for (int ny = ty - 1; ny <= ty + 1; ny++) {
            for (int nx = tx - 1; nx <= tx + 1; nx++) {
                if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                const int h = holder[ny * width + nx];
                if (h >= 0 && h != slot) out.push_back(h);
            }
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

int Puzzle::CheckForJoin(Piece* pi, int depth) {
    const int own = SlotOf(pi);
    if (own < 0) return 0;
    // The first slot that fits, as a walk over every slot would find it.
    for (int i : NeighbourSlots(own)) {
        Piece* q = p[i];
        if (!q || q == pi) continue;
        if (!q->CheckForJoin(pi)) continue;
        int s = q->FindStartForJoin(pi);
        if (s < 0) continue;

        // q's rectangle before the join; the repaint takes it in whole
        // only when q did not keep its images in place.
        int qx1, qy1, qx2, qy2;
        q->GetExtent(&qx1, &qy1, &qx2, &qy2);
        pi->StoreExtent();
        int swap = (depth > 0 && q->join_count < pi->join_count) ? 1 : 0;
        q->DoJoin(pi, s, swap);

        TakeOver(i, own);
        delete pi;
        q->UpdateJoinExtent(qx1, qy1, qx2, qy2);
        if (depth < maxsnapretries) CheckForJoin(q, depth + 1);
        return 1;
    }
    return 0;
}

void Puzzle::DropTile(int i) {
    if (!p || i < 0 || i >= width * height || !p[i]) return;
    delete p[i];
    p[i] = nullptr;
    for (int t : members[i]) holder[t] = -1;
    members[i].clear();
    tiles_left--;
}

void Puzzle::TakeOver(int survivor, int absorbed) {
    std::vector<int>& to = members[survivor];
    for (int t : members[absorbed]) holder[t] = survivor;
    to.insert(to.end(), members[absorbed].begin(), members[absorbed].end());
    members[absorbed].clear();
    p[absorbed] = nullptr;
    tiles_left--;
}

void Puzzle::Rotation() {
    if (!p || width < 1 || height < 1) return;
    const int n = width * height;
    for (int k = 0; k < 32; k++) {
        int x = rand() % width;
        int y = rand() % height;
        // A slot whose tile is gone gives its turn to the next tile in play.
        int i = y * width + x;
        int found = -1;
        for (int j = 0; j < n; j++) {
            int c = (i + j) % n;
            if (p[c]) {
                found = c;
                break;
            }
        }
        if (found < 0) return;
        Piece* t = p[found];
        stk->Raise(t);
        int a = (rand() % 7) - 3;
        int b = (rand() % 7) - 3;
        for (int step = 0; step < 18; step++) {
            Vec2 np = t->winpos + Vec2(a, b);
            double nd = t->windir + 5.0;
            t->StoreExtent();
            t->SetPos(np);
            t->SetDir(nd);
            t->UpdateExtent();
            if (quit) return;
        }
    }
}

namespace {

// Union-find over the positions of a group's tiles.
int find_root(std::vector<int>& up, int k) {
    while (up[k] != k) k = up[k] = up[up[k]];
    return k;
}

}  // namespace

// The neighbours (edge and corner) of every tile of the sorted list `tiles`
// that are in the list too, as positions in it.
std::vector<std::vector<int>> Puzzle::GroupNeighbours(const std::vector<int>& tiles) const {
    const int count = (int)tiles.size();
    auto position = [&](int t) {
        auto it = std::lower_bound(tiles.begin(), tiles.end(), t);
        return (it != tiles.end() && *it == t) ? (int)(it - tiles.begin()) : -1;
    };
    std::vector<std::vector<int>> near(count);
    for (int k = 0; k < count; k++) {
        const int x = tiles[k] % width, y = tiles[k] / width;
        for (int ny = y - 1; ny <= y + 1; ny++)
            for (int nx = x - 1; nx <= x + 1; nx++) {
                if ((nx == x && ny == y) || nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                int m = position(ny * width + nx);
                if (m >= 0) near[k].push_back(m);
            }
    }
    return near;
}

int Puzzle::CanJoinGroup(const std::vector<int>& tiles_in) const {
    std::vector<int> tiles(tiles_in);
    std::sort(tiles.begin(), tiles.end());
    const int n = width * height;
    if (tiles.empty()) return 0;
    for (size_t k = 0; k < tiles.size(); k++) {
        const int t = tiles[k];
        if (t < 0 || t >= n || !p || !p[t] || members[t].size() != 1) return 0;
        if (k > 0 && tiles[k - 1] == t) return 0;
    }
    const int count = (int)tiles.size();
    std::vector<std::vector<int>> near = GroupNeighbours(tiles);
    std::vector<int> up(count);
    for (int k = 0; k < count; k++) up[k] = k;
    int parts = count;
    for (int k = 0; k < count; k++)
        for (int m : near[k]) {
            int a = find_root(up, k), b = find_root(up, m);
            if (a != b) {
                up[a] = b;
                parts--;
            }
        }
    return parts == 1;
}

int Puzzle::JoinGroup(const std::vector<int>& tiles_in) {
    if (!CanJoinGroup(tiles_in)) return -1;
    std::vector<int> tiles(tiles_in);
    std::sort(tiles.begin(), tiles.end());
    const int count = (int)tiles.size();
    std::vector<std::vector<int>> near = GroupNeighbours(tiles);
    // Blocks of 2 x 2 tiles, then 4 x 4, ...: inside each block the parts
    // that touch are joined, so that no outline grows long before it has
    // to. Each part lives in the slot of its lowest tile.
    std::vector<int> up(count);
    for (int k = 0; k < count; k++) up[k] = k;  // root: the lowest tile, as tiles is sorted
    for (int block = 2; block / 2 < std::max(width, height); block *= 2) {
        for (int k = 0; k < count; k++) {
            const int x = tiles[k] % width, y = tiles[k] / width;
            for (int m : near[k]) {
                const int mx = tiles[m] % width, my = tiles[m] / width;
                if (mx / block != x / block || my / block != y / block) continue;
                int a = find_root(up, k), b = find_root(up, m);
                if (a == b) continue;
                if (b < a) std::swap(a, b);
                Piece* q = p[tiles[a]];
                Piece* pi = p[tiles[b]];
                int s = q->FindStartForJoin(pi);
                // Neighbours share their corner points, so this only fails
                // on outlines no play could have made.
                if (s < 0 || !q->DoJoin(pi, s, 0)) return -1;
                TakeOver(tiles[a], tiles[b]);
                delete pi;
                up[b] = a;
            }
        }
    }
    return tiles[0];
}
