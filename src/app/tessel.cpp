#include "app/tessel.h"

#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>

#include "app/backdrop.h"
#include "app/install_paths.h"
#include "app/options.h"
#include "app/preview.h"
#include "app/saving.h"
#include "base/clock.h"
#include "base/fatal.h"
#include "base/handles.h"
#include "base/settings.h"
#include "app/setup.h"
#include "app/window_props.h"
#include "image/color_mapper.h"
#include "image/gifx_image.h"
#include "image/photo_start.h"
#include "objects/frames.h"
#include "objects/imgbuff.h"
#include "objects/outline_merge.h"
#include "objects/piece_object.h"
#include "objects/pieces.h"
#include "puzzle/puzzle.h"
#include "stack/stack.h"
#include "stack/table_control.h"

namespace {

XErrorHandler old_handler = nullptr;

// Set while the event loop runs. Before that an interrupt ends the start-up
// at once: a picture read from a stalled pipe, or a puzzle of a great many
// tiles, would otherwise keep the program from ever reaching the loop.
volatile sig_atomic_t loop_running = 0;

// The invisible cursor: a 16 x 16 bitmap with no bit set.
const unsigned char cursor_bits[32] = {0};

// Atoms of the window-manager close request.
Atom wm_protocols = None;
Atom wm_delete_window = None;

// Longest title: "no more tiles left at:  " and two numbers of up to 20 digits.
constexpr size_t kTitleSize = 80;

// Smallest size the window manager should give the play window.
constexpr int kMinWindowSize = 100;

// The preview window, made on the first p.
Preview* preview = nullptr;

// The finishing time the title shows, once the puzzle is finished; a
// preview opened later shows it too.
long finish_minutes = -1, finish_seconds = 0;

// The preview's title follows the tiles still apart until the finish.
void refresh_preview_title() {
    if (!preview) return;
    if (finish_minutes >= 0) preview->ShowFinished(finish_minutes, finish_seconds);
    else if (p) preview->ShowTilesLeft(p->TilesLeft());
}

// Set while the window waits for its icon: a JPEG started from a first
// view gets it from the full picture.
bool icon_pending = false;
// Set once the window has been painted.
bool painted = false;

// Puts the full picture of a JPEG started from a first view in place: when
// the program is idle once the first view is on the screen, and before
// anything the player does.
void finish_start_picture() {
    if (!pm || !pm->later || !pm->later->decode) return;
    finish_photo(pm);
    if (icon_pending) set_window_icon(win, *pm, pm->Width(), pm->Height());
    icon_pending = false;
}

void toggle_preview() {
    if (!preview) preview = new Preview;
    refresh_preview_title();
    preview->Toggle();
}

int puzzle_finished() {
    // Without a puzzle the game is never finished.
    return p ? p->Finished() : 0;
}

// Fits everything into the window (the End key). An empty table, or a box
// without width or height in one direction, gives no zoom for that case.
void fit_view() {
    int x1, y1, x2, y2;
    if (!stk->GetExtent(&x1, &y1, &x2, &y2)) return;
    stk->PanView((x1 - win_size_x / 2) + (x2 - x1) / 2, (y1 - win_size_y / 2) + (y2 - y1) / 2);
    int z = -1;
    if (x2 - x1 > 0) z = win_size_x * zoom_factor / (x2 - x1);
    if (y2 - y1 > 0) {
        int zy = win_size_y * zoom_factor / (y2 - y1);
        if (z < 0 || zy < z) z = zy;
    }
    if (z > 3) stk->ZoomView(win_size_x / 2, win_size_y / 2, z - zoom_factor);
}

// Shape mode: the screen is the table, and its edges cut off what lies
// beyond them, so every tile starts wholly on it. Tiles that fit the screen
// at their size come on by the shortest pan; tiles that do not start with
// the view of the End key, and a pan then takes back what its rounding
// leaves over an edge.
void fit_tiles_on_screen() {
    const int sw = DisplayWidth(dpy, scr), sh = DisplayHeight(dpy, scr);
    int x1, y1, x2, y2;
    if (!stk->GetExtent(&x1, &y1, &x2, &y2)) return;
    if (x1 >= 0 && y1 >= 0 && x2 <= sw && y2 <= sh) return;
    lift_tile_windows();  // every tile window changes
    if (x2 - x1 > sw || y2 - y1 > sh) {
        fit_view();
        stk->GetExtent(&x1, &y1, &x2, &y2);
    }
    // Only along a side the tiles fit: otherwise they stay centred.
    const int pan_x = x2 - x1 > sw ? 0 : x1 < 0 ? x1 : std::max(x2 - sw, 0);
    const int pan_y = y2 - y1 > sh ? 0 : y1 < 0 ? y1 : std::max(y2 - sh, 0);
    if (pan_x || pan_y) stk->PanView(pan_x, pan_y);
    land_tile_windows();
}

// Whether the tiles have their windows (shape mode): a resumed game's
// rebuild makes them, a new game's placing leaves them for later.
bool tile_windows_made() {
    for (Object* o = stk->first; o; o = o->next)
        if (PieceObject* t = dynamic_cast<PieceObject*>(o)) return t->GetWindow() != 0;
    return false;
}

// A picture wider than about half the screen, or a puzzle taller than it,
// lays tiles out where the window does not show them; the game then starts
// with the view of the End key, so that the player sees every tile. In the
// table window, tiles that only stick out over an edge leave the usual
// start view alone (on the desktop see fit_tiles_on_screen), and so does a
// straight setup, whose gap the player chose.
void fit_view_if_needed() {
    if (straight_setup >= 0) return;
    if (shapes) {
        fit_tiles_on_screen();
        return;
    }
    // What the player can see of the window: a window taller than the
    // screen is cut at the screen's edge.
    const int seen_w = std::min(win_size_x, DisplayWidth(dpy, scr));
    const int seen_h = std::min(win_size_y, DisplayHeight(dpy, scr));
    for (Object* o = stk->first; o; o = o->next) {
        int x1, y1, x2, y2;
        if (!o->GetExtent(&x1, &y1, &x2, &y2)) continue;
        if (x2 <= 0 || y2 <= 0 || x1 >= seen_w || y1 >= seen_h) {
            lift_tile_windows();  // shape mode: every tile window changes
            fit_view();
            land_tile_windows();
            return;
        }
    }
}

// The keys that pan or zoom the view.
bool view_key(KeySym key) {
    switch (key) {
    case XK_plus: case XK_Prior: case XK_KP_Prior: case XK_KP_Add:
    case XK_minus: case XK_Next: case XK_KP_Next: case XK_KP_Subtract:
    case XK_Right: case XK_KP_Right: case XK_Left: case XK_KP_Left:
    case XK_Up: case XK_KP_Up: case XK_Down: case XK_KP_Down:
    case XK_Home: case XK_KP_Home: case XK_End: case XK_KP_End:
        return true;
    default:
        return false;
    }
}

void keyboard_command(XKeyEvent* ev) {
    const int m = (ev->state & ShiftMask) ? 2 : 1;
    XDefineCursor(dpy, win, idle_cursor);
    XFlush(dpy);

    char buf[1];
    KeySym key = NoSymbol;
    XLookupString(ev, buf, sizeof buf, &key, nullptr);

    // In shape mode every tile window moves or changes: with many of them
    // they leave the desktop together and come back together.
    if (view_key(key)) lift_tile_windows();
    int redraw = 1;
    int x1, y1, x2, y2;
    switch (key) {
    case XK_plus: case XK_Prior: case XK_KP_Prior: case XK_KP_Add:
        stk->ZoomView(win_size_x / 2, win_size_y / 2, 2 * m);
        break;
    case XK_minus: case XK_Next: case XK_KP_Next: case XK_KP_Subtract:
        if (zoom_factor > 5) stk->ZoomView(win_size_x / 2, win_size_y / 2, -2 * m);
        break;
    case XK_Right: case XK_KP_Right:
        stk->PanView(10 * m, 0);
        break;
    case XK_Left: case XK_KP_Left:
        stk->PanView(-10 * m, 0);
        break;
    case XK_Up: case XK_KP_Up:
        stk->PanView(0, -10 * m);
        break;
    case XK_Down: case XK_KP_Down:
        stk->PanView(0, 10 * m);
        break;
    case XK_Home: case XK_KP_Home:
        // Back to the normal size, everything at the left. With nothing on
        // the table there is nothing to move; the size is still restored.
        if (stk->GetExtent(&x1, &y1, &x2, &y2))
            stk->PanView(x1 - 10, (y1 - win_size_y / 2) + (y2 - y1) / 2);
        stk->ZoomView(10, win_size_y / 2, 20 - zoom_factor);
        break;
    case XK_End: case XK_KP_End:
        fit_view();
        break;
    case XK_p: case XK_P:
        toggle_preview();
        redraw = 0;
        break;
    case XK_q: case XK_Q: case XK_Escape:
        quit = 1;
        redraw = 0;
        break;
    default:
        redraw = 0;
        break;
    }
    land_tile_windows();
    if (redraw) {
        stk->Redraw();
        game_changed();
    }

    XDefineCursor(dpy, win, normal_cursor);
    XSync(dpy, False);
}

// Only the newest queued motion is passed on, and only while a button or
// modifier is held.
void motion(XEvent* ev) {
    // Only the motion events right behind this one are merged: a press or
    // release queued in between keeps its place before the motions after it.
    XEvent later;
    while (XEventsQueued(dpy, QueuedAfterReading) > 0) {
        XPeekEvent(dpy, &later);
        if (later.type != MotionNotify) break;
        XNextEvent(dpy, ev);
    }
    if (ev->xmotion.state != 0) stk->DispatchMotion(&ev->xmotion);
}

// Sleeps until input arrives, rewriting the title at every whole second.
void idle_wait(unsigned long* next_sec) {
    if (painted) finish_start_picture();
    FinishBackgroundToggle();  // the last big join's boundary, made current
    MakeSpareForGrowth();      // room for the next group that grows
    FreeHeldBlocks();  // the memory of boundaries that went in the last joins
    refresh_preview_title();
    XSync(dpy, False);
    while (!XPending(dpy)) {
        const int fd = ConnectionNumber(dpy);
        const int wake = wake_fd();
        fd_set readfds;
        FD_ZERO(&readfds);
        FD_SET(fd, &readfds);
        if (wake >= 0) FD_SET(wake, &readfds);
        double t = GetCurrentTime(0);
        struct timeval timeout;
        timeout.tv_sec = 0;
        timeout.tv_usec = static_cast<suseconds_t>(1000000.0 * (1.0 - (t - floor(t))));
        if (timeout.tv_usec >= 1000000) {  // on a whole second: select wants usec < 10^6
            timeout.tv_sec = 1;
            timeout.tv_usec -= 1000000;
        }
        select((wake > fd ? wake : fd) + 1, &readfds, nullptr, nullptr, &timeout);
        drain_wake_fd();
        save_when_idle();
        if (end_signal()) return;

        unsigned long now = static_cast<unsigned long>(GetCurrentTime(0));
        if (now > *next_sec) {
            *next_sec = now;
            char title[kTitleSize];
            if (!puzzle_finished()) {
                snprintf(title, sizeof title, "mosaik:  %02ld:%02ld", static_cast<long>(now / 60),
                         static_cast<long>(now % 60));
                if (!shapes) set_window_title(win, title);
            } else {
                snprintf(title, sizeof title, "no more tiles left at:  %02ld:%02ld",
                         static_cast<long>(now / 60), static_cast<long>(now % 60));
                if (!shapes) set_window_title(win, title);
                finish_minutes = static_cast<long>(now / 60);
                finish_seconds = static_cast<long>(now % 60);
                refresh_preview_title();
                XBell(dpy, 100);
                XFlush(dpy);
                *next_sec = 1000000;
            }
        }
    }
}

}  // namespace

void handle_event(XEvent* event) {
    const int type = event->type;
    if (type == KeyPress || type == ButtonPress || type == ButtonRelease || type == MotionNotify)
        finish_start_picture();
    if (preview && preview->HandleEvent(event)) return;
    switch (event->type) {
    case KeyPress:
        keyboard_command(&event->xkey);
        break;
    case ButtonPress:
        stk->DispatchPress(&event->xbutton);
        game_changed();
        break;
    case ButtonRelease:
        stk->DispatchRelease(&event->xbutton);
        game_changed();
        break;
    case MotionNotify:
        motion(event);
        if (event->xmotion.state != 0) game_changed();
        break;
    case EnterNotify:
        XSetInputFocus(dpy, event->xcrossing.window, RevertToNone, CurrentTime);
        break;
    case Expose:
        if (!shapes)
            stk->ShowRegion(event->xexpose.x, event->xexpose.y, event->xexpose.width, event->xexpose.height);
        else
            stk->ExposeWindowRegion(event->xexpose.window, event->xexpose.x, event->xexpose.y,
                                    event->xexpose.width, event->xexpose.height);
        painted = true;
        if (rotate) {
            XSync(dpy, False);
            double t1 = GetCurrentTime(0);
            if (p) p->Rotation();
            double t2 = GetCurrentTime(0);
            printf("Rotation Time: %.4g secs.\n", t2 - t1);
            rotate = 0;
        }
        break;
    case ConfigureNotify:
        if (event->xconfigure.width != win_size_x || event->xconfigure.height != win_size_y) {
            win_size_x = event->xconfigure.width;
            win_size_y = event->xconfigure.height;
        }
        break;
    case ClientMessage:
        // The window manager's close button ends the program as q does.
        if (event->xclient.message_type == wm_protocols && event->xclient.format == 32 &&
            static_cast<Atom>(event->xclient.data.l[0]) == wm_delete_window)
            quit = 1;
        break;
    default:
        break;
    }
}

namespace {

int event_loop() {
    loop_running = 1;
    unsigned long next_sec = 0;
    XEvent event;
    for (;;) {
        if (end_signal()) end_by_signal();
        if (quit) {
            save_at_end();
            hide_tile_windows();
            delete img_buf;
            img_buf = nullptr;
            printf("terminated\n");
            fflush(stdout);
            return 0;
        }
        if (!XPending(dpy)) {
            // An interrupt only sets quit; it takes effect at the next event.
            idle_wait(&next_sec);
            if (end_signal()) continue;
        }
        XNextEvent(dpy, &event);
        handle_event(&event);
    }
}

}  // namespace

void sig_quit(int) {
    quit = 1;
    if (!loop_running) {
        static const char text[] = "terminated\n";
        ssize_t written = write(STDOUT_FILENO, text, sizeof text - 1);
        (void)written;
        _exit(0);
    }
}

int error_handler(Display* display, XErrorEvent* xerror) {
    if (xerror->error_code == BadWindow) return 0;
    // The server refusing a pixmap, window or image (out of memory, or a
    // size it cannot make) ends the program as a refused image does, with
    // the program's own message instead of the protocol dump.
    const int request = xerror->request_code;
    const bool making = request == X_CreatePixmap || request == X_CreateWindow || request == X_PutImage;
    if (xerror->error_code == BadAlloc ||
        (making && (xerror->error_code == BadValue || xerror->error_code == BadLength))) {
        fprintf(stderr, "\n*** can't allocate ximage.\n");
        fatal_exit(0);
    }
    return old_handler ? old_handler(display, xerror) : 0;
}

int screen_bits_per_pixel() {
    const int depth = DefaultDepth(dpy, scr);
    int n = 0, bits = depth;
    XPixmapFormatValues* formats = XListPixmapFormats(dpy, &n);
    for (int i = 0; i < n; i++)
        if (formats[i].depth == depth) bits = formats[i].bits_per_pixel;
    if (formats) XFree(formats);
    return bits;
}

void require_texture_mode_fits() {
    const int bytes = texture_mode == 1 ? 1 : texture_mode == 2 ? 2 : texture_mode == 3 ? 4 : 0;
    const int bits = screen_bits_per_pixel();
    if (bytes * 8 == bits) return;
    fprintf(stderr, "*** texture mode %d does not fit depth %d (%d bits per pixel)\n", texture_mode,
            DefaultDepth(dpy, scr), bits);
    fatal_exit(0);
}

void install_error_handler() {
    // Chaining to itself would recurse on the first error it passes on.
    const XErrorHandler before = XSetErrorHandler(error_handler);
    if (before != error_handler) old_handler = before;
}

void create_gc_and_cursors() {
    // No copy through gc has an obscured source: no NoExpose answers.
    XGCValues values;
    values.graphics_exposures = False;
    gc = XCreateGC(dpy, RootWindow(dpy, scr), GCGraphicsExposures, &values);
    XSetForeground(dpy, gc, WhitePixel(dpy, scr));

    XColor white, black;
    XParseColor(dpy, DefaultColormap(dpy, scr), "white", &white);
    XParseColor(dpy, DefaultColormap(dpy, scr), "black", &black);

    normal_cursor = XCreateFontCursor(dpy, XC_top_left_arrow);
    move_cursor = XCreateFontCursor(dpy, XC_fleur);
    pull_cursor = XCreateFontCursor(dpy, XC_hand2);
    idle_cursor = XCreateFontCursor(dpy, XC_watch);
    Pixmap bits = XCreateBitmapFromData(dpy, RootWindow(dpy, scr),
                                        reinterpret_cast<const char*>(cursor_bits), 16, 16);
    no_cursor = XCreatePixmapCursor(dpy, bits, bits, &white, &black, 8, 8);
    XFreePixmap(dpy, bits);
}

void fit_window_height() {
    const int h = (dy + 1) * offy + height;
    if (h > 0) win_size_y = h;
}

void open_table(const TableSetup& setup) {
    dpy = setup.display ? setup.display : XOpenDisplay(dispname);
    if (!dpy) {
        fatal(-1, "can't open display '%s'\n", dispname);
    }
    scr = DefaultScreen(dpy);
    if (setup.begin_picture) setup.begin_picture();
    port = new Port(dpy);

    if (texture_mode == 0) {
        const int depth = DefaultDepth(dpy, scr);
        if (depth == 8) texture_mode = 1;
        else if (depth == 16) texture_mode = 2;
        else if (depth == 24 || depth == 32) texture_mode = 3;
        else {
            fatal(0,
                  "*** Unable to select texture mode for Depth %d\n"
                  "    You can manually select one by trying either -8, -16 or -32\n"
                  "    Good Luck.\n",
                  depth);
        }
    }
    if (verbose) {
        if (texture_mode == 1) printf("texture mode 1: 1 byte\n");
        else if (texture_mode == 2) printf("texture mode 2: 2 byte\n");
        else if (texture_mode == 3) printf("texture mode 3: 4 byte\n");
    }
    // A mode of another pixel size than the screen's would draw garbage.
    require_texture_mode_fits();

    install_error_handler();

    if (shapes) {
        int major = 0, minor = 0;
        shapes = XShapeQueryVersion(dpy, &major, &minor) ? 1 : 0;
        if (verbose && shapes) printf("--- using shape extension V%d.%d\n", major, minor);
    }

    // Made before the window, which needs the picture: while a JPEG read
    // ahead is still being decoded.
    create_gc_and_cursors();

    // What was written so far is out before a load that an interrupt may end.
    fflush(stdout);
    if (setup.load_picture) setup.load_picture();

    if (shapes) {
        win_size_x = DisplayWidth(dpy, scr);
        win_size_y = DisplayHeight(dpy, scr);
        win = RootWindow(dpy, scr);
    } else {
        win = XCreateSimpleWindow(dpy, RootWindow(dpy, scr), 0, 0, static_cast<unsigned>(win_size_x),
                                  static_cast<unsigned>(win_size_y), 2, WhitePixel(dpy, scr),
                                  port->AllocNamedColor("grey50"));
        if (setup.title) {
            set_window_title(win, setup.title);
            set_window_identity(win, win_size_x, win_size_y, kMinWindowSize, kMinWindowSize);
            icon_pending = pm && pm->later && pm->later->decode;
            if (pm && !icon_pending) set_window_icon(win, *pm, pm->Width(), pm->Height());
            wm_protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
            wm_delete_window = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
            XSetWMProtocols(dpy, win, &wm_delete_window, 1);
        }
    }

    InitTime();

    if (setup.make_stack) {
        stk = setup.make_stack();
    } else if (shapes) {
        stk = new WindowObjectStack;
    } else {
        stk = new DBObjectStack;
        stk->Append(new BackDrop);
        stk->empty_table = new TableControl(stk);
    }

    img_buf = new ImageBuffer;
}

void close_table() {
    hide_tile_windows();
    // The tiles leave the stack as they go, so the puzzle goes first.
    delete p;
    p = nullptr;
    delete stk;
    stk = nullptr;
    delete img_buf;
    img_buf = nullptr;
    delete pm;
    pm = nullptr;
    if (dpy) {
        if (gc) XFreeGC(dpy, gc);
        for (Cursor* c : {&normal_cursor, &move_cursor, &pull_cursor, &idle_cursor, &no_cursor}) {
            if (*c) XFreeCursor(dpy, *c);
            *c = 0;
        }
        if (win && win != RootWindow(dpy, scr)) XDestroyWindow(dpy, win);
        XSync(dpy, False);
    }
    gc = nullptr;
    win = 0;
    delete port;
    port = nullptr;
}

int tessel_main(int argc, char** argv) {
    use_installed_default_picture();
    if (argc <= 1) {
        argc = 3;
        argv = def_argv;
    }
    scan_args(argc, argv);
    // A JPEG that will not start from a first view is read and decoded
    // while the display is set up.
    if (width != 0 || height != 0 || straight_setup >= 0 || resume_game || shapes) {
        PhotoLimits limits;
        limits.max_pixels = kGifMaxPixels;
        limits.show_width = width;
        limits.show_height = height;
        limits.may_turn = !no_flip;
        limits.turn_landscape = !no_flip;  // as on a TrueColor screen
        prefetch_jpeg(filename, limits);
    }
    quit = 0;
    signal(SIGINT, sig_quit);
    install_end_handlers();

    TableSetup setup;
    setup.begin_picture = begin_picture;
    // The picture: loaded, prepared, sizes and counts derived.
    setup.load_picture = [argv] {
        setup_image(argv[0]);
        fit_window_height();
        open_saved_game();
    };
    setup.title = argv[0];
    open_table(setup);
    if (!shapes) XSetCommand(dpy, win, argv, argc);

    // The puzzle: cut, scattered, stacked (or, with -resume, as saved).
    // The tiles are placed in the view they start in, not at the picture's
    // size first. Their images are left for when each is first needed: the
    // first paint draws them from the picture on the client's canvas where
    // it can, and a tile is built when pressed. Tile windows (shape mode)
    // show at once: built after the placing, in the start view, so that
    // each is built and mapped once, where it starts.
    const bool later = !shapes;
    BitmapPiece::defer_images = 1;
    start_puzzle();
    // A game whose view is still the first one (a new game, or a resumed
    // one that never moved the view) shows every tile.
    if (stk->zoom_steps.empty() && stk->view_x == 0 && stk->view_y == 0) fit_view_if_needed();
    BitmapPiece::defer_images = 0;
    if (!later) {
        // A resumed game's rebuild made and showed them already.
        if (!tile_windows_made()) draw_rebuilt_table();
    } else {
        for (Object* o = stk->first; o; o = o->next)
            if (PieceObject* t = dynamic_cast<PieceObject*>(o)) t->BuildLater();
    }

    if (shapes) {
        XSelectInput(dpy, win, KeyPressMask);
    } else {
        XSelectInput(dpy, win,
                     KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                         ExposureMask | StructureNotifyMask);
        XMapRaised(dpy, win);
    }
    // Diagnostics reach a pipe before the program settles into its loop.
    fflush(stdout);

    return event_loop();
}
