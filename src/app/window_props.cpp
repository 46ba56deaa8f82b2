/*
 * Writes a window's title, identity and icon as X properties through the shared `dpy`, which must
 * be open first. Title text goes through a UTF-8 check and, if that fails, a byte-by-byte
 * conversion before it is stored. Icon pixels are looked up in the picture's palette once per
 * size, and the sizes are joined into a single property. Property writes replace the old value, so
 * a title or icon can be set again on the same window.
 */
#include "app/window_props.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "base/handles.h"
#include "image/gif_image.h"

namespace {

const int kIconSizes[] = {16, 32, 48};

// Length of the UTF-8 sequence starting at s, 0 when it is not well formed.
size_t utf8_sequence(const unsigned char* s) {
    const unsigned char c = s[0];
    // The top bits of the lead byte give the length: 0xc3 >> 5 is 6, so two bytes. A continuation
    // byte such as 0xa9 matches no pattern and gives 0.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || (n == 2 && c < 0xc2)) return 0;  // stray continuation or overlong
    // A terminating zero is not a continuation byte, so a sequence cut short by the end of the
    // text fails here before anything past the terminator is read.
    for (size_t i = 1; i < n; i++)
        if ((s[i] & 0xc0) != 0x80) return 0;
    return n;
}

bool is_utf8(const char* text) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    while (*s) {
        size_t n = utf8_sequence(s);
        if (!n) return false;
        s += n;
    }
    return true;
}

void set_utf8_property(Window w, const char* name, const std::string& value) {
    Atom prop = XInternAtom(dpy, name, False);
    Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    // Format 8 counts bytes, and the length leaves out the terminating zero.
    XChangeProperty(dpy, w, prop, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(value.data()), static_cast<int>(value.size()));
}

}  // namespace

std::string title_utf8(const char* text) {
    if (is_utf8(text)) return text;
    std::string out;
    for (const unsigned char* s = reinterpret_cast<const unsigned char*>(text); *s; s++) {
        if (*s < 0x80) {
            out += static_cast<char>(*s);
        } else {
            // A Latin-1 byte equals its code point, so two bytes are enough: 0xe9 becomes 0xc3
            // 0xa9.
            out += static_cast<char>(0xc0 | (*s >> 6));
            out += static_cast<char>(0x80 | (*s & 0x3f));
        }
    }
    return out;
}

void set_window_title(Window w, const char* title) {
    XStoreName(dpy, w, title);
    const std::string utf8 = title_utf8(title);
    set_utf8_property(w, "_NET_WM_NAME", utf8);
    set_utf8_property(w, "_NET_WM_ICON_NAME", utf8);
}

void set_window_identity(Window w, int width, int height, int min_width, int min_height) {
    XSizeHints* size = XAllocSizeHints();
    XWMHints* hints = XAllocWMHints();
    XClassHint* cls = XAllocClassHint();
    // Each allocation may fail on its own; its null pointer then goes to XSetWMProperties, which
    // leaves that property unset.
    if (size) {
        size->flags = PSize | PMinSize;
        size->width = width;
        size->height = height;
        size->min_width = min_width;
        size->min_height = min_height;
    }
    if (hints) {
        hints->flags = InputHint | StateHint;
        hints->input = True;
        hints->initial_state = NormalState;
    }
    if (cls) {
        cls->res_name = const_cast<char*>(kWindowInstance);
        cls->res_class = const_cast<char*>(kWindowClass);
    }
    // No names here: WM_NAME is the title's alone. This also sets
    // WM_CLIENT_MACHINE from the host name.
    XSetWMProperties(dpy, w, nullptr, nullptr, nullptr, 0, size, hints, cls);
    XFree(size);
    XFree(hints);
    XFree(cls);

    // Xlib reads format 32 data as an array of longs, so the pid is widened first; passing the
    // address of a pid_t could read past it.
    unsigned long pid = static_cast<unsigned long>(getpid());
    XChangeProperty(dpy, w, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
}

std::vector<unsigned long> icon_data(const GifImage& picture, int face_width, int face_height,
                                     int size) {
    std::vector<unsigned long> out;
    out.reserve(2 + static_cast<size_t>(size) * size);
    out.push_back(static_cast<unsigned long>(size));
    out.push_back(static_cast<unsigned long>(size));
    const int fw = std::min(face_width, picture.Width());
    const int fh = std::min(face_height, picture.Height());
    const unsigned char* data = picture.Data();
    // The largest square that fits is centred in the face: 120 x 80 gives side 80, x0 = 20 and y0
    // = 0.
    const int side = std::min(fw, fh);
    const int x0 = (fw - side) / 2, y0 = (fh - side) / 2;
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            unsigned long argb = 0xff000000ul;  // opaque black without a picture
            if (data && side > 0) {
                // The middle of icon pixel x is (x + 1/2) * side / size, doubled to stay in
                // integers. With side 100 and size 16, x = 0 samples column 3 and x = 15 column
                // 96, so the result stays below side.
                const int sx = x0 + static_cast<int>((2L * x + 1) * side / (2L * size));
                const int sy = y0 + static_cast<int>((2L * y + 1) * side / (2L * size));
                // Rows are a whole picture wide, not a face wide, hence the stride of
                // picture.Width().
                const int index = data[static_cast<size_t>(sy) * picture.Width() + sx];
                // An index beyond the palette has no colour to fetch and leaves the pixel opaque
                // black.
                if (index < picture.GetNCols()) {
                    unsigned short r, g, b;
                    picture.GetColor(index, &r, &g, &b);
                    argb |= static_cast<unsigned long>(r >> 8) << 16 |
                            static_cast<unsigned long>(g >> 8) << 8 | (b >> 8);
                }
            }
            out.push_back(argb);
        }
    }
    return out;
}

void set_window_icon(Window w, const GifImage& picture, int face_width, int face_height) {
    std::vector<unsigned long> all;
    // Every block starts with its own width and height, so a reader can step from one size to the
    // next.
    for (int size : kIconSizes) {
        std::vector<unsigned long> one = icon_data(picture, face_width, face_height, size);
        all.insert(all.end(), one.begin(), one.end());
    }
    // Format 32 data travels as longs on the client side, whatever their size.
    XChangeProperty(dpy, w, XInternAtom(dpy, "_NET_WM_ICON", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(all.data()), static_cast<int>(all.size()));
}
