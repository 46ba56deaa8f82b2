// The memory of the table canvas and its way to the server: on a local
// server with the MIT-SHM extension a shared segment that the server reads
// directly, else client memory sent through the connection.
#ifndef STACK_CANVAS_BUFFER_H
#define STACK_CANVAS_BUFFER_H

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <vector>

class CanvasBuffer {
public:
    CanvasBuffer() = default;
    ~CanvasBuffer();
    CanvasBuffer(const CanvasBuffer&) = delete;
    CanvasBuffer& operator=(const CanvasBuffer&) = delete;

    // Room for w x h pixels, rows w pixels apart, not cleared: *zeroed
    // tells whether it is all 0 already (a segment just made), else the
    // caller clears what it uses. Waits until the server has read what the
    // last Put sent from it.
    uint32_t* Room(int w, int h, bool* zeroed);
    // Sends the w x h pixels as a 32-bit image to (x, y) of `target`, a
    // drawable of depth 32.
    void Put(Drawable target, GC context, int x, int y, int w, int h);

private:
    bool Shared(size_t bytes);
    void DropShared();

    std::vector<uint32_t> heap;
    XShmSegmentInfo shm{};
    size_t shm_bytes = 0;
    bool in_flight = false;  // a shared put the server may still read
    bool no_shm = false;     // the server cannot take a segment
};

#endif
