#include "app/setup.h"

#include <X11/extensions/shape.h>

#include <algorithm>
#include <cstdio>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/options.h"
#include "app/setup_sizes.h"
#include "app/tessel.h"
#include "base/handles.h"
#include "base/random.h"
#include "base/settings.h"
#include "image/gifx_image.h"
#include "image/photo_start.h"
#include "objects/pieces.h"
#include "puzzle/puzzle.h"
#include "stack/stack.h"

int drop_missing_tiles(Puzzle* puzzle, const char* text) {
    int dropped = 0;
    if (!text) return 0;
    for (const char* s = text; *s; s += 4) {
        char grp[5];
        int n = 0;
        while (n < 4 && s[n]) {
            grp[n] = s[n];
            n++;
        }
        grp[n] = 0;
        unsigned int x, y;
        if (n < 4) {
            fprintf(stderr, "*** image error in extension 0x11: incomplete group \"%s\" ignored\n", grp);
            break;
        }
        if (sscanf(grp, "%02x%02x", &x, &y) != 2) {
            fprintf(stderr, "*** image error in extension 0x11: group \"%s\" ignored\n", grp);
            continue;
        }
        if ((int)x >= puzzle->Width() || (int)y >= puzzle->Height() || x > 255 || y > 255) {
            fprintf(stderr, "*** image error in extension 0x11: no tile at \"%s\"\n", grp);
            continue;
        }
        if (puzzle->Tile((int)x, (int)y)) {
            puzzle->DropTile((int)x, (int)y);
            dropped++;
        }
    }
    return dropped;
}

namespace {
// The option text's words must stay valid for the whole run: text settings
// point into them.
std::vector<char> opt_buffer;
std::vector<char*> argv_opt;
}  // namespace

namespace {

// Whether a JPEG may start from a scaled first view: a new game of
// scattered tiles shown at the picture's own size, on a TrueColor screen.
bool first_view_allowed() {
    return width == 0 && height == 0 && straight_setup < 0 && !resume_game && !shapes &&
           DefaultVisual(dpy, scr)->c_class == TrueColor;
}

}  // namespace

void begin_picture() {
    if (!first_view_allowed()) return;
    // The limits the loader will ask for: the picture at its own size,
    // turned upright unless -no_flip, as setup_image sets them.
    PhotoLimits limits;
    limits.max_pixels = kGifMaxPixels;
    limits.may_turn = !no_flip;
    limits.turn_landscape = !no_flip;
    begin_first_view(filename, limits, DisplayWidth(dpy, scr), DisplayHeight(dpy, scr), !no_flip);
}

namespace {

// The rectangle `c` of a picture of w x h, in the layout a clockwise quarter
// turn of it gives when `turned`, scaled to a picture of sw x sh and widened
// to its whole pixels.
BorderCrop crop_in(const BorderCrop& c, int w, int h, bool turned, long long sw, long long sh) {
    BorderCrop r = c;
    if (turned) {
        r.x1 = h - c.y2;
        r.x2 = h - c.y1;
        r.y1 = c.x1;
        r.y2 = c.x2;
        std::swap(w, h);
    }
    r.x1 = int(r.x1 * sw / w);
    r.y1 = int(r.y1 * sh / h);
    r.x2 = int(std::min(sw, (r.x2 * sw + w - 1) / w));
    r.y2 = int(std::min(sh, (r.y2 * sh + h - 1) / h));
    return r;
}

// The crop and turn of a picture started from a first view: done to the
// first view now, and to the full picture, which is started here. Answers
// the full picture's size after them, or false when the crop cannot be
// decided on the edges alone: the full picture is then waited for and used
// as usual.
bool setup_first_view(int* face_w, int* face_h) {
    PhotoLater* later = pm->later.get();
    JpegStart* decode = later->decode.get();
    const int full_w = decode->FullWidth(), full_h = decode->FullHeight();
    BorderCrop c;
    if (autocrop && !decode->Crop(&c)) {
        finish_photo(pm);
        pm->later.reset();
        return false;
    }
    const int w = c.crop ? c.x2 - c.x1 : full_w, h = c.crop ? c.y2 - c.y1 : full_h;
    const bool turn = w > h && !no_flip;
    // The first view came turned as the uncropped picture would be.
    bool turned = decode->FirstTurned();
    if (turned && !turn) {
        for (int i = 0; i < 3; i++) pm->Rotate90();
        turned = false;
    }
    if (c.crop) {
        const BorderCrop r = crop_in(c, full_w, full_h, turned, pm->Width(), pm->Height());
        pm->CropImage(r.x1, r.y1, r.x2, r.y2);
        later->crop = crop_in(c, full_w, full_h, turn, turn ? full_h : full_w, turn ? full_w : full_h);
    }
    if (turn && !turned) pm->Rotate90();
    // Decoded when the first view is on the screen, or needed before.
    decode->PlanFull(turn);
    *face_w = turn ? h : w;
    *face_h = turn ? w : h;
    return true;
}

}  // namespace

void setup_image(const char* argv0) {
    // A JPEG larger than the size asked for by -ww/-wh is decoded scaled
    // down by the library, to no less than that size.
    set_photo_display_size(width, height, !no_flip);
    // A large JPEG whose tiles will not fit the window starts from a scaled
    // decode while the full one goes on in the background.
    if (first_view_allowed()) set_photo_first_view(DisplayWidth(dpy, scr), DisplayHeight(dpy, scr), !no_flip);
    // A landscape JPEG comes turned from the decoder, which saves a pass
    // over the picture (on TrueColor screens: the colour reduction of other
    // screens is made before the turn).
    set_photo_turned_decode(!no_flip && DefaultVisual(dpy, scr)->c_class == TrueColor);
    pm = new GifPixmap(port, filename, 0);
    set_photo_first_view(0, 0, false);
    set_photo_turned_decode(false);

    const char* opts = pm->GetExtensionData(0x10);
    if (opts) {
        const int shapes_before = shapes;
        split_option_text(opts, argv0 ? argv0 : "tessel", &opt_buffer, &argv_opt);
        scan_args((int)argv_opt.size(), argv_opt.data());
        // Shape mode asked for by the picture: only if the server has it.
        if (shapes && !shapes_before) {
            int major = 0, minor = 0;
            shapes = XShapeQueryVersion(dpy, &major, &minor) ? 1 : 0;
        }
        require_texture_mode_fits();
    }

    const char* comment = pm->GetExtensionData(0xfe);
    if (comment) printf("%s\n", comment);

    int face_w = 0, face_h = 0;
    const bool first_view = pm->later && setup_first_view(&face_w, &face_h);
    if (!first_view) {
        // A picture of several faces is not cropped: cropping the whole
        // block would tear the faces apart. Turning works face by face.
        const bool several_faces = pm->XMult() != 1 || pm->YMult() != 1;
        if (autocrop && !several_faces) pm->CropImage();

        // A picture that came turned was cropped as its upright self would
        // be, turned; it turns back if that one is not wider than tall.
        if (pm->loaded_turned && pm->Width() >= pm->Height())
            for (int i = 0; i < 3; i++) pm->Rotate90();
        else if (pm->Width() > pm->Height() && !no_flip) pm->Rotate90();
        face_w = pm->Width();
        face_h = pm->Height();
    }
    if (verbose) printf("original image size: %d %d\n", face_w, face_h);

    compute_image_size(face_w, face_h);
    // From a first view the image is built at the size the first view
    // shows, mostly smaller than this.
    if (first_view) pm->SizeData(width, height);
    else pm->CreateData(width, height);
    compute_layout(DisplayWidth(dpy, scr), DisplayHeight(dpy, scr));
}

void setup_puzzle() {
    my_srand((unsigned int)random_seed);
    p = new Puzzle;
    // A tile's window changes several times while the tile is placed,
    // turned and turned over; an unmapped window costs the server nothing
    // then, a mapped one a new clip of every window it touches.
    WindowPiece::HoldWindows(true);
    p->Init(width, height, dx, dy, pm->GetExtensionData(0x12));
    const char* missing = pm->GetExtensionData(0x11);
    if (missing) drop_missing_tiles(p, missing);
    WindowPiece::HoldWindows(false);
    show_tile_windows();
}

namespace {

// From this many tile windows on, a pan or zoom lifts them off the desktop
// (lift_tile_windows); below it moving each window is quick, and the
// player sees no blink.
constexpr size_t kLiftWindows = 100;

// The cover of lifted tile windows, else 0, and the tile window that had
// the keyboard focus then (which loses it when it is unmapped), else 0.
Window lift_cover = 0;
Window lift_focus = 0;
int lift_revert = RevertToNone;

// A window over the whole screen whose background is None: it shows what
// the screen showed, and windows behind it uncover nothing when they move,
// change or go.
Window map_cover() {
    XSetWindowAttributes attr;
    attr.override_redirect = True;
    attr.background_pixmap = None;
    const Window cover = XCreateWindow(dpy, RootWindow(dpy, scr), 0, 0, DisplayWidth(dpy, scr),
                                       DisplayHeight(dpy, scr), 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWOverrideRedirect | CWBackPixmap, &attr);
    XMapRaised(dpy, cover);
    return cover;
}

std::vector<WindowPiece*> tile_pieces() {
    std::vector<WindowPiece*> out;
    for (Object* o = stk->first; o; o = o->next)
        if (WindowPiece* t = dynamic_cast<WindowPiece*>(o)) out.push_back(t);
    return out;
}

// Whether every unmapped child of the root is one of `ours`.
bool only_ours_unmapped(const std::unordered_set<Window>& ours) {
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, RootWindow(dpy, scr), &root, &parent, &kids, &n)) return false;
    bool only = true;
    for (unsigned i = 0; i < n && only; i++) {
        if (ours.count(kids[i])) continue;
        XWindowAttributes a;
        only = XGetWindowAttributes(dpy, kids[i], &a) && a.map_state != IsUnmapped;
    }
    if (kids) XFree(kids);
    return only;
}

// Maps the held tile windows: raised in stacking order (bottom first) when
// `raise`, else where they stand.
void map_held(bool raise) {
    std::vector<WindowPiece*> held;
    std::unordered_set<Window> ours;
    for (WindowPiece* t : tile_pieces()) {
        if (!t->HeldWindow()) continue;
        held.push_back(t);
        ours.insert(t->HeldWindow());
    }
    if (held.empty()) return;
    // Every map of a window on the desktop costs the server a walk over
    // all the windows and a new clip of the desktop, so that mapping tile
    // after tile grows with the square of the tiles. One MapSubwindows maps
    // them together; it maps every unmapped child of the root, so it is
    // used only while the server is grabbed and no other window waits
    // unmapped there. The raises (cheap for unmapped windows) give the
    // stacking that mapping each raised in turn gives.
    XGrabServer(dpy);
    const bool together = only_ours_unmapped(ours);
    if (together) {
        for (WindowPiece* t : held) {
            if (raise) XRaiseWindow(dpy, t->HeldWindow());
            t->Shown();
        }
        XMapSubwindows(dpy, RootWindow(dpy, scr));
    }
    XUngrabServer(dpy);
    if (!together)
        for (WindowPiece* t : held) t->ShowWindow(raise);
    XFlush(dpy);
}

}  // namespace

void show_tile_windows() {
    if (shapes && stk) map_held(true);
}

bool lift_tile_windows() {
    if (!shapes || !stk || lift_cover) return false;
    std::vector<WindowPiece*> shown;
    for (WindowPiece* t : tile_pieces())
        if (t->GetWindow() && !t->HeldWindow()) shown.push_back(t);
    if (shown.size() < kLiftWindows) return false;
    Window focus = 0;
    XGetInputFocus(dpy, &focus, &lift_revert);
    lift_focus = 0;
    for (WindowPiece* t : shown)
        if (t->GetWindow() == focus) lift_focus = focus;
    lift_cover = map_cover();
    for (WindowPiece* t : shown) t->HideWindow();
    WindowPiece::HoldWindows(true);
    return true;
}

void land_tile_windows() {
    if (!lift_cover) return;
    WindowPiece::HoldWindows(false);
    // The desktop is repainted once while no tile window is on it; with
    // them all back, that would be one paint through a clip of every tile.
    XDestroyWindow(dpy, lift_cover);
    lift_cover = 0;
    if (stk) map_held(false);
    if (lift_focus) XSetInputFocus(dpy, lift_focus, lift_revert, CurrentTime);
    lift_focus = 0;
}

void hide_tile_windows() {
    if (!shapes || !stk || !dpy) return;
    // Behind the cover a tile window uncovers nothing when it goes;
    // otherwise every one of them has the server repaint the desktop where
    // it lay, through a clip of all the others.
    const Window cover = map_cover();
    for (WindowPiece* t : tile_pieces()) t->DestroyWindow();
    XDestroyWindow(dpy, cover);
    if (lift_cover) XDestroyWindow(dpy, lift_cover);
    lift_cover = 0;
    XSync(dpy, False);
}
