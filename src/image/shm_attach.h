// Attaching a shared-memory segment to the X server, for the large images
// the program sends often.
#ifndef IMAGE_SHM_ATTACH_H
#define IMAGE_SHM_ATTACH_H

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

// Attaches `shm` on the server of `dpy` and waits for the answer. False when
// the server refuses it (one on another machine cannot reach the segment);
// the refusal is caught here, not reported as an X error.
bool attach_shared_segment(Display* dpy, XShmSegmentInfo* shm);

#endif
