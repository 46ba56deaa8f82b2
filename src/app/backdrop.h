// The table background: raised square plates of `zoom_factor` pixels, lit
// from the top left, fixed to window coordinates. It is the bottom object of
// the double-buffered stack; it is never hit and has no extent.
#ifndef APP_BACKDROP_H
#define APP_BACKDROP_H

#include "stack/stack.h"

class BackDrop : public Object {
public:
    BackDrop();
    ~BackDrop() override;
    void ExposeRegion(int x, int y, int width, int height) override;
    void ZoomView(int x, int y, int chg) override;

protected:
    void InitFillStyle();

    unsigned long toppixel;  // grey60, light edge
    unsigned long bgpixel;   // grey50, face
    unsigned long botpixel;  // grey40, dark edge
    Pixmap tilemap = 0;      // one plate
    GC gc_tile;              // fills with tilemap as a tile
};

#endif
