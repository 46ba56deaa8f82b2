// X handles and the program's main objects, created at start-up and used
// by most subsystems.
#ifndef BASE_HANDLES_H
#define BASE_HANDLES_H

#include <X11/Xlib.h>

class Puzzle;
class GifPixmap;
class Port;
class ObjectStack;
class ImageBuffer;

extern Display* dpy;
extern int scr;
extern Window win;
extern GC gc;
extern Cursor normal_cursor;
extern Cursor move_cursor;
extern Cursor pull_cursor;
extern Cursor idle_cursor;
extern Cursor no_cursor;
extern Puzzle* p;
extern GifPixmap* pm;
extern Port* port;
extern ObjectStack* stk;
extern ImageBuffer* img_buf;

#endif
