// The rendering levels of a tile: its mask (BitmapPiece), its picture
// (PixmapPiece), its relief (ShadowedPiece) and, in shape mode, its own
// shaped desktop window (WindowPiece).
#ifndef OBJECTS_PIECES_H
#define OBJECTS_PIECES_H

#include <X11/Xlib.h>
#include <X11/extensions/Xrender.h>

#include <vector>

#include "geom/vec2.h"
#include "geom/vec2list.h"
#include "objects/frames.h"
#include "stack/canvas.h"

// Makes a cleared composite ready for the next group that will grow past
// its room, when one grew in the last drop, and makes again the face-sized
// spares that growths took: the program calls it when idle.
void MakeSpareForGrowth();

// Placement rectangle and depth-1 mask of the tile's current outline.
class BitmapPiece : public FlipFrame {
public:
    BitmapPiece();
    ~BitmapPiece() override;

    void PositionChanged() override;
    void DirectionChanged() override;

    void DropBitmap();
    // The turned outline and the placement rectangle of the mask, without
    // drawing anything.
    void PlaceOutline();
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
    // PlaceOutline of the mask, and the relief's rectangle around it.
    void PlaceOutline();
    // Frees mask, picture and relief.
    void DropImages();
    int ShadowSize();
    Pixmap GetPixmap() { return shadowmap; }
    Pixmap GetShadowMask() { return shadowmask; }
    // The relief with the relief mask as alpha, for the Render extension;
    // 0 where tiles are painted through clip masks.
    Picture GetComposite() { return composite; }
    // A group drawn in its frame: the image pixel that mask pixel (0, 0)
    // shows, and where mask pixel (0, 0) lies in the mask and relief
    // pixmaps; false for a tile drawn otherwise.
    bool GroupImageOrigin(int* image_x, int* image_y, int* room_x, int* room_y) const;
    // 1 when window point (x, y) lies on a set pixel of the relief mask.
    int IsInside(int x, int y);
    void Redraw();
    // Whether the tile can paint itself on a client canvas, pixel for pixel
    // as its server images show it (a single tile, tiles composited); brings
    // what PaintOnCanvas reads up to date. Main thread only.
    bool CanPaintOnCanvas();
    // Paints the relief into the canvas from the outline and the picture,
    // built or not. Only reads the tile, so that several threads may paint
    // tiles at once, each in its own band of rows.
    void PaintOnCanvas(const TableCanvas& canvas);

private:
    void CreateComposite();
    // Sets the relief's rectangle (swidth x sheight) around the mask and
    // returns the border width; a size the server cannot make ends the
    // program with its message.
    int SizeRelief();

protected:
    // A group of joined tiles at 0 degrees on the front page is drawn in a
    // frame tied to a whole image pixel, the anchor: the mask is the inside
    // of the outline with every point snapped to 1/2^20 pixel and taken
    // relative to the anchor, the picture a copy of the image. Whatever the
    // group's centre does over joins, a point then lands on the same mask
    // pixel, so that a join can draw the tiles it adds and leave the rest
    // (AddToGroup) and the result is what a rebuild of the group draws.
    //
    // Where tiles composite (lean images), a group keeps only its mask,
    // relief mask and composite, and these pixmaps may be larger than the
    // group's box, so that a join that reaches beyond it seldom copies
    // them: mask pixel (0, 0) lies at pixmap pixel (rx, ry), the relief's
    // likewise, and the room outside the box is clear.
    struct GroupFrame {
        bool valid = false;
        int ax = 0, ay = 0;    // the anchor: an image pixel
        int fx0 = 0, fy0 = 0;  // the anchor's offset of mask pixel (0, 0)
        int dx = 0, dy = 0;    // trunc(winpos) minus the anchor's window pixel
        bool lean = false;     // no picture and no relief pixmap, only the composite
        int rx = 0, ry = 0;    // mask pixel (0, 0) in the pixmaps
        int cw = 0, ch = 0;    // the mask pixmap's size (the relief's: 2 shadow_size more)
    } group;
    bool GroupFrameApplies() const;
    // Draws the outline (image points centre + p) into the group's images,
    // growing them where it reaches beyond; answers the rectangles of the
    // relief that changed, in relief coordinates.
    void AddToGroup(const Vec2List& outline, const Vec2& centre, std::vector<XRectangle>* changed);
    // After a join moved winpos and centre: keeps the anchor on its window
    // pixel when its window position changed by less than 1e-6 pixel
    // (*stays), else puts it where it now lies.
    void MoveGroupAnchor(const Vec2& old_winpos, const Vec2& old_center, bool* stays);
    // Exchanges mask, picture, relief, composite and group frame with from.
    void TakeGroupImages(ShadowedPiece* from);
    // Takes the lean images of the group from (built in a frame of the
    // same pixel grid) into this group's: a copy each, the relief rebuilt
    // only where both reliefs meet. Answers the rectangles that changed,
    // as AddToGroup does (none when the reliefs do not meet), and where
    // from's relief went, in relief coordinates.
    void AddGroupImages(ShadowedPiece* from, std::vector<XRectangle>* changed, XRectangle* placed);

    // Appends the rectangles, moved by (at_x, at_y), that cover the set
    // pixels of the w x h bitmap in blocks of 32 x 32 pixels, a run of
    // blocks in a row each (one that continues a run of the row above
    // with the same columns extends it).
    static void BlockRuns(Pixmap bits, int w, int h, int at_x, int at_y, std::vector<XRectangle>* runs);

private:
    void BuildGroup();
    // Makes the group's box the mask rectangle (fx0, fy0, w, h) in anchor
    // pixels, which holds the old one; the pixmaps are made anew, with
    // room to spare, only when it does not fit them.
    void GrowGroupFrame(int fx0, int fy0, int w, int h);
    // The group's box: mask pixel (0, 0) at (rx, ry) of the pixmaps and at
    // (fx0, fy0) from the anchor, w x h without the shadow.
    void PlaceGroupBox(int rx, int ry, int fx0, int fy0, int w, int h);
    // Relief mask, relief and composite rebuilt inside (x, y, w, h) of the
    // relief from the mask and the picture.
    void RebuildRelief(int x, int y, int w, int h);
    // The same for lean images inside each of the rectangles (relief
    // coordinates), with one request per step for all of them.
    void RebuildLeanRelief(std::vector<XRectangle> rects);

protected:
    Pixmap shadowmask;
    Pixmap shadowmap;
    Pixmap compositemap;
    Picture composite;
    int swidth;
    int sheight;

    // While set, RebuildLeanRelief keeps its rectangles for
    // RebuildHeldRelief: what a join reads back from the server afterwards
    // then need not wait for the relief's work queued ahead of it.
    bool hold_relief = false;
    void RebuildHeldRelief();

private:
    std::vector<XRectangle> held_relief;
};

// In shape mode a tile lives in its own shaped, override-redirect window.
class WindowPiece : public ShadowedPiece {
public:
    WindowPiece();
    ~WindowPiece() override;

    void PositionChanged() override;
    void DirectionChanged() override;
    void Redraw();
    // Repaints the rectangle (x, y, w, h) of the window from the relief.
    void RedrawArea(int x, int y, int w, int h);
    // Maps the window if it was made while windows were held, or hidden,
    // and is not shown yet: on top of the desktop when `raise`, else where
    // it stands in the stacking order.
    void ShowWindow(bool raise = true);
    // The window while it is made or hidden but not shown, else 0; Shown
    // records that it was mapped together with others.
    Window HeldWindow() const { return mapped ? 0 : swin; }
    void Shown() { mapped = swin != 0; }
    // Destroys the window (the tile shows none until its next build).
    void DestroyWindow();
    // Takes the window off the desktop; ShowWindow(false) or Shown brings
    // it back where it stands in the stacking order.
    void HideWindow();

    Window GetWindow() { return swin; }

    // While held, a tile's window is made, placed and shaped but not
    // mapped: the puzzle's build then changes no window on the screen, and
    // the server need not work out what every change uncovers. ShowWindow
    // maps them afterwards, in stacking order.
    static void HoldWindows(bool hold);

private:
    void CreateWindow();
    static bool hold_windows;
    // The windows' background pixel, asked for once while windows are held
    // (the colour port cannot change during a build).
    static bool background_known;
    static unsigned long background;

protected:
    Window swin;
    bool mapped;
};

#endif
