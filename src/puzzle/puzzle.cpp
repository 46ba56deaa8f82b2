#include "puzzle/puzzle.h"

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

int Puzzle::CheckForJoin(Piece* pi, int depth) {
    const int n = width * height;
    for (int i = 0; i < n; i++) {
        Piece* q = p[i];
        if (!q || q == pi) continue;
        if (!q->CheckForJoin(pi)) continue;
        int s = q->FindStartForJoin(pi);
        if (s < 0) continue;

        q->StoreExtent();
        pi->JoinExtent();
        int swap = (depth > 0 && q->join_count < pi->join_count) ? 1 : 0;
        q->DoJoin(pi, s, swap);

        for (int k = n - 1; k >= 0; k--) {
            if (p[k] == pi) {
                delete pi;
                p[k] = nullptr;
                tiles_left--;
                break;
            }
        }
        q->UpdateExtent();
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
