// The rendering levels of a tile: its mask (BitmapPiece), its picture
// (PixmapPiece), its relief (ShadowedPiece) and, in shape mode, its own
// shaped desktop window (WindowPiece).
#ifndef OBJECTS_PIECES_H
#define OBJECTS_PIECES_H

#include <X11/Xlib.h>

#include "objects/frames.h"

// Placement rectangle and depth-1 mask of the tile's current outline.
class BitmapPiece : public FlipFrame {
public:
    BitmapPiece();
    ~BitmapPiece() override;

    void PositionChanged() override;
    void DirectionChanged() override;

    void DropBitmap();
    Pixmap GetBitmap() { return tilemask; }
    void Redraw();

    static GC gcb;  // GC for depth-1 drawables, shared by all tiles
    // While set, DirectionChanged rebuilds only the geometry (outline and
    // rectangle) and no mask, picture or window: a resumed game builds and
    // joins every tile first and draws each group once at the end.
    static int defer_images;

protected:
    int winx;  // window position of the mask's top-left pixel
    int winy;
    int offx;  // the tile centre inside the mask
    int offy;
    int width;  // mask size
    int height;
    Pixmap tilemask;
};

// The tile's picture: a server copy for an unturned front tile, otherwise
// painted by the texture mapper through the shared image buffer.
class PixmapPiece : public BitmapPiece {
public:
    PixmapPiece();
    ~PixmapPiece() override;

    void DirectionChanged() override;

    void DropPixmap();
    Pixmap GetPixmap() { return tilemap; }
    void Redraw();

    static GC gcp;  // default GC for the server-side copy

private:
    template <class Pixel>
    void CreateTilemap();
    void CreateTilemap8();
    void CreateTilemap16();
    void CreateTilemap32();

protected:
    Pixmap tilemap;
};

// The tile with its relief: the silhouette grown by shadow_size pixels on
// each side, light toward the top left and dark toward the bottom right.
class ShadowedPiece : public PixmapPiece {
public:
    ShadowedPiece();
    ~ShadowedPiece() override;

    void DirectionChanged() override;

    void DropPixmap();
    int ShadowSize();
    Pixmap GetPixmap() { return shadowmap; }
    Pixmap GetShadowMask() { return shadowmask; }
    // 1 when window point (x, y) lies on a set pixel of the relief mask.
    int IsInside(int x, int y);
    void Redraw();

protected:
    Pixmap shadowmask;
    Pixmap shadowmap;
    int swidth;
    int sheight;
};

// In shape mode a tile lives in its own shaped, override-redirect window.
class WindowPiece : public ShadowedPiece {
public:
    WindowPiece();
    ~WindowPiece() override;

    void PositionChanged() override;
    void DirectionChanged() override;
    void Redraw();

    Window GetWindow() { return swin; }

private:
    void CreateWindow();

protected:
    Window swin;
};

#endif
