// A client-side picture of part of the window, 32-bit premultiplied ARGB,
// that members of the stack paint into when a repaint covers many of them:
// one upload then replaces a composite per member in the server.
#ifndef STACK_CANVAS_H
#define STACK_CANVAS_H

#include <cstdint>

struct TableCanvas {
    uint32_t* data;  // window pixel (x, y) at data[(y - top) * stride + x - left]
    long stride;     // pixels from one row to the next
    int left, top;   // the window point of data[0]
    int width, height;
    // The rows this painter may write (window coordinates, row_end
    // excluded): painters on several threads each own a band of rows.
    int row_begin, row_end;
};

#endif
