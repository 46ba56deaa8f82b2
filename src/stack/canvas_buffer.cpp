#include "stack/canvas_buffer.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>

#include "base/handles.h"
#include "image/shm_attach.h"

namespace {

// Segments pay off for large canvases only.
constexpr size_t kSharedFrom = size_t(1) << 18;

// The canvas as an image of the machine's own byte order.
void native_order(XImage* image) {
    const uint32_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    image->byte_order = first ? LSBFirst : MSBFirst;
}

}  // namespace

CanvasBuffer::~CanvasBuffer() { DropShared(); }

void CanvasBuffer::DropShared() {
    if (!shm_bytes) return;
    if (dpy) {
        XSync(dpy, False);
        XShmDetach(dpy, &shm);
        XSync(dpy, False);
    }
    shmdt(shm.shmaddr);
    shm = XShmSegmentInfo{};
    shm_bytes = 0;
    in_flight = false;
}

bool CanvasBuffer::Shared(size_t bytes) {
    if (no_shm || bytes < kSharedFrom) return false;
    if (shm_bytes >= bytes) return true;
    DropShared();
    int major = 0, minor = 0;
    Bool pixmaps = False;
    if (!XShmQueryVersion(dpy, &major, &minor, &pixmaps)) {
        no_shm = true;
        return false;
    }
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* at = shmat(id, nullptr, 0);
    // Marked for removal at once: no end of the program leaves it behind.
    shmctl(id, IPC_RMID, nullptr);
    if (at == reinterpret_cast<void*>(-1)) return false;
    shm.shmid = id;
    shm.shmaddr = static_cast<char*>(at);
    shm.readOnly = True;
    // A server on another machine cannot attach: the error is caught and
    // the canvas goes through the connection from then on.
    if (!attach_shared_segment(dpy, &shm)) {
        shmdt(shm.shmaddr);
        shm = XShmSegmentInfo{};
        no_shm = true;
        return false;
    }
    shm_bytes = bytes;
    return true;
}

uint32_t* CanvasBuffer::Room(int w, int h, bool* zeroed) {
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    const size_t had = shm_bytes;
    *zeroed = false;
    if (Shared(n * sizeof(uint32_t))) {
        if (in_flight) XSync(dpy, False);  // the server has read the last one
        in_flight = false;
        // A segment just made comes zeroed.
        *zeroed = shm_bytes != had;
        return reinterpret_cast<uint32_t*>(shm.shmaddr);
    }
    if (heap.size() < n) heap.resize(n);
    return heap.data();
}

void CanvasBuffer::Put(Drawable target, GC context, int x, int y, int w, int h) {
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    const bool shared = shm_bytes >= n * sizeof(uint32_t) && n * sizeof(uint32_t) >= kSharedFrom;
    char* data = shared ? shm.shmaddr : reinterpret_cast<char*>(heap.data());
    XImage* image = XCreateImage(dpy, DefaultVisual(dpy, scr), 32, ZPixmap, 0, data, static_cast<unsigned>(w),
                                 static_cast<unsigned>(h), 32, w * 4);
    native_order(image);
    if (shared) {
        image->obdata = reinterpret_cast<char*>(&shm);
        XShmPutImage(dpy, target, context, image, 0, 0, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), False);
        image->obdata = nullptr;
        in_flight = true;
    } else {
        XPutImage(dpy, target, context, image, 0, 0, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
    }
    image->data = nullptr;
    XDestroyImage(image);
}
