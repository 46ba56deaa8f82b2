/*
 * Attaches a segment synchronously, turning an X error into a false result.
 */
#include "image/shm_attach.h"

namespace {

bool attach_refused = false;
int note_attach_error(Display*, XErrorEvent*) {
    attach_refused = true;
    return 0;
}

}  // namespace

bool attach_shared_segment(Display* dpy, XShmSegmentInfo* shm) {
    XSync(dpy, False);  // earlier errors go to the usual handler
    attach_refused = false;
    XErrorHandler previous = XSetErrorHandler(note_attach_error);
    XShmAttach(dpy, shm);
    // XShmAttach is only queued; its error must arrive before the handler is restored.
    XSync(dpy, False);
    XSetErrorHandler(previous);
    return !attach_refused;
}
