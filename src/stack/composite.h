// Painting tiles with the X Render extension. A tile keeps its relief as
// one premultiplied ARGB picture whose alpha is the relief mask, so that a
// repaint is one composite per tile and the server never has to turn a
// clip bitmap into a region. Used only on TrueColor screens of depth 16,
// 24 or 32, where every screen colour goes through ARGB and back
// unchanged; elsewhere (PseudoColor, no Render) the clip masks stay.
#ifndef STACK_COMPOSITE_H
#define STACK_COMPOSITE_H

#include <X11/Xlib.h>
#include <X11/extensions/Xrender.h>

struct CompositeFormats {
    XRenderPictFormat* screen;  // the default visual's format
    XRenderPictFormat* argb;    // 32-bit premultiplied ARGB
    XRenderPictFormat* mask;    // 1-bit alpha
};

// The formats for the current display `dpy`, or nullptr when tiles are to
// be painted through clip masks. Asked once per display.
const CompositeFormats* composite_formats();

#endif
