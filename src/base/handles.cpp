/*
 * Storage for the shared handles; the constant initialisers make them null or zero before any
 * dynamic initialiser runs.
 */
#include "base/handles.h"

Display* dpy = nullptr;
int scr = 0;
Window win = 0;
GC gc = nullptr;
Cursor normal_cursor = 0;
Cursor move_cursor = 0;
Cursor pull_cursor = 0;
Cursor idle_cursor = 0;
Cursor no_cursor = 0;
Puzzle* p = nullptr;
GifPixmap* pm = nullptr;
Port* port = nullptr;
ObjectStack* stk = nullptr;
ImageBuffer* img_buf = nullptr;
