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
    group_of_tile.resize(n);
    group_of_slot.resize(n);
    slot_of_group.resize(n);
    group_tiles.assign(n, {});
    for (int i = 0; i < n; i++) {
        group_of_tile[i] = group_of_slot[i] = slot_of_group[i] = i;
        group_tiles[i].push_back(i);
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
    const int own = group_of_slot[slot];
    if (own < 0) return out;
    for (int t : group_tiles[own]) {
        const int tx = t % width, ty = t / width;
        for (int ny = ty - 1; ny <= ty + 1; ny++) {
            for (int nx = tx - 1; nx <= tx + 1; nx++) {
                if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                const int g = group_of_tile[ny * width + nx];
                if (g >= 0 && g != own) out.push_back(slot_of_group[g]);
            }
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

void Puzzle::JoinGroups(int kept_slot, int gone_slot) {
    int big = group_of_slot[kept_slot], small = group_of_slot[gone_slot];
    if (big < 0 || small < 0) return;
    if (group_tiles[big].size() < group_tiles[small].size()) std::swap(big, small);
    for (int t : group_tiles[small]) group_of_tile[t] = big;
    group_tiles[big].insert(group_tiles[big].end(), group_tiles[small].begin(), group_tiles[small].end());
    group_tiles[small].clear();
    group_tiles[small].shrink_to_fit();
    slot_of_group[big] = kept_slot;
    group_of_slot[kept_slot] = big;
    group_of_slot[gone_slot] = -1;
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

        // Both tiles' rectangles before the join; the repaint takes in q's
        // whole rectangle only when q did not keep its images in place.
        int qx1, qy1, qx2, qy2;
        q->GetExtent(&qx1, &qy1, &qx2, &qy2);
        pi->StoreExtent();
        int swap = (depth > 0 && q->join_count < pi->join_count) ? 1 : 0;
        q->DoJoin(pi, s, swap);

        JoinGroups(i, own);
        delete pi;
        p[own] = nullptr;
        tiles_left--;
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
    tiles_left--;
    const int g = group_of_slot[i];
    if (g >= 0) {
        for (int t : group_tiles[g]) group_of_tile[t] = -1;
        group_tiles[g].clear();
        group_of_slot[i] = -1;
    }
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
