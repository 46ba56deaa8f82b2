// Colour allocation on the default colormap.
//
// On a PseudoColor default visual the mapper first takes stock of the cells
// that hold colours it may share, reuses a shared colour that is practically
// identical to a request, allocates a new cell while the colormap has room,
// and answers the nearest colour it holds once the colormap is full. On any
// other visual every request goes straight to the server.
#ifndef IMAGE_COLOR_MAPPER_H
#define IMAGE_COLOR_MAPPER_H

#include <X11/Xlib.h>

class ColorMapper {
public:
    explicit ColorMapper(Display* dpy_in);
    ~ColorMapper();
    ColorMapper(const ColorMapper&) = delete;
    ColorMapper& operator=(const ColorMapper&) = delete;

    // Pixel for the colour in def's red, green and blue; may change def.
    unsigned long alloc_color(XColor* def);
    // Pixel for a colour name or an X colour string such as "#rrggbb".
    unsigned long alloc_named_color(const char* name);

    Display* dpy;
    Colormap mymap;
    int cells;       // colormap entries on PseudoColor, else 0
    XColor* colors;  // one entry per cell; flags != 0: a held shared cell

private:
    void setup_usage();
    void free_usage();
};

// The display connection with its one colour allocator.
class Port {
public:
    explicit Port(Display* dpy_in);
    ~Port();
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    Display* GetDisplay() { return dpy; }
    ColorMapper* GetMapper() { return mapper; }
    unsigned long AllocNamedColor(const char* name) { return mapper->alloc_named_color(name); }

    Display* dpy;
    ColorMapper* mapper;
};

#endif
