#include "app/saving.h"

#include <X11/Xlib.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "app/setup.h"
#include "app/tessel.h"
#include "base/clock.h"
#include "base/handles.h"
#include "base/settings.h"
#include "image/gifx_image.h"
#include "objects/pieces.h"
#include "puzzle/puzzle.h"
#include "save/save_store.h"
#include "stack/stack.h"

namespace {

// Idle saves come at most this often (seconds).
constexpr double kSaveInterval = 3.0;
// A saved game larger than this is not one of ours.
constexpr size_t kMaxSaveBytes = 64u << 20;

std::string game_path;  // "" while games are not saved
uint64_t picture_hash = 0;
long long picture_size = 0;
std::vector<std::pair<std::string, std::string>> game_settings;

bool changed = false;
bool resumed = false;        // this run goes on with a saved game
bool written = false;        // this run has written its save at least once
bool finished_removed = false;
bool write_warned = false;
double last_write = -1e9;

SaveWriter& writer() {
    static SaveWriter w;
    return w;
}

volatile sig_atomic_t interrupted = 0;
volatile sig_atomic_t ending_signal = 0;
int wake_pipe[2] = {-1, -1};
XIOErrorHandler old_io_handler = nullptr;

double seconds_now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string int_text(long long v) { return std::to_string(v); }

std::string real_text(double v) {
    char buf[40];
    snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

void wake_up() {
    if (wake_pipe[1] >= 0) {
        const char c = 0;
        ssize_t r = write(wake_pipe[1], &c, 1);
        (void)r;  // a full pipe already wakes the loop
    }
}

void on_interrupt(int sig) {
    quit = 1;
    interrupted = 1;
    wake_up();
    // Before the event loop runs (a stalled load) the interrupt ends the
    // start-up at once.
    sig_quit(sig);
}

void on_end_signal(int sig) {
    ending_signal = sig;
    wake_up();
}

bool x_gone = false;  // the connection is lost: no more X calls

int on_io_error(Display* d) {
    // The X server is gone: the table still lives in this process.
    x_gone = true;
    save_at_end();
    if (old_io_handler) return old_io_handler(d);
    _exit(1);
}

// The one message of a save that failed; later failures are quiet.
void report_write_error(const std::string& error) {
    if (write_warned) return;
    write_warned = true;
    fprintf(stderr, "tessel: cannot save the game: %s\n", error.c_str());
}

// A game started without -resume replaces the saved game of the same
// picture and settings; the save it replaces is kept once as .previous.
void keep_replaced_save() {
    if (resumed || written) return;
    written = true;
    if (rename(game_path.c_str(), (game_path + ".previous").c_str()) != 0 && errno != ENOENT) {
        // Keeping it failed: do not write over it either.
        report_write_error("cannot keep the earlier save " + game_path + ": " + strerror(errno));
        game_path.clear();
    }
}

int finished() { return p && p->Finished(); }

// Removes the save of a finished game (once).
void remove_finished() {
    if (finished_removed) return;
    finished_removed = true;
    keep_replaced_save();
    if (game_path.empty()) return;
    writer().Wait();
    if (unlink(game_path.c_str()) != 0 && errno != ENOENT) report_write_error(game_path + ": " + strerror(errno));
}

void check_writer() {
    std::string error;
    if (writer().TakeError(&error)) report_write_error(error);
}

// Why a save cannot be used; empty when it can.
std::string mismatch(const SavedGame& g) {
    if (g.picture_hash != picture_hash || g.picture_size != picture_size) return "for another picture";
    if (g.settings != game_settings) return "for other settings";
    return "";
}

// A saved game that cannot be used is kept under a new name; answers
// whether the game may go on saving (the bad file is out of the way).
bool set_bad_save_aside(const std::string& what) {
    std::string kept, error;
    if (set_aside(game_path, ".bad", &kept, &error)) {
        fprintf(stderr, "tessel: saved game %s is %s; kept as %s, starting a new game\n", game_path.c_str(),
                what.c_str(), kept.c_str());
        return true;
    }
    fprintf(stderr, "tessel: saved game %s is %s and cannot be kept aside (%s); starting a new game without saving\n",
            game_path.c_str(), what.c_str(), error.c_str());
    return false;
}

// The saved game of this picture and settings when there is a usable one.
bool load_saved_game(SavedGame* game) {
    std::string text, error;
    int missing = 0;
    if (!read_whole_file(game_path, kMaxSaveBytes, &text, &missing, &error)) {
        if (missing) {
            if (verbose) printf("no saved game of this picture: starting a new game\n");
            return false;
        }
        fprintf(stderr, "tessel: %s; starting a new game without saving\n", error.c_str());
        game_path.clear();  // never write over a save that could not be read
        return false;
    }
    SaveProblem problem;
    if (!read_save(text.data(), text.size(), game, &problem)) {
        if (!set_bad_save_aside(describe(problem))) game_path.clear();
        return false;
    }
    std::string why = mismatch(*game);
    if (!why.empty()) {
        if (!set_bad_save_aside(why)) game_path.clear();
        return false;
    }
    return true;
}

// The objects in the stacking order of their desktop windows, bottom first;
// objects without a window keep their place at the bottom.
std::vector<const Object*> desktop_order(const std::vector<const Object*>& objects) {
    std::unordered_map<Window, const Object*> of_window;
    std::vector<const Object*> out;
    for (const Object* o : objects) {
        Window w = const_cast<Object*>(o)->GetWindow();
        if (w) of_window[w] = o;
        else out.push_back(o);
    }
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, RootWindow(dpy, scr), &root, &parent, &kids, &n)) return objects;
    for (unsigned i = 0; i < n; i++) {
        auto it = of_window.find(kids[i]);
        if (it != of_window.end()) out.push_back(it->second);
    }
    if (kids) XFree(kids);
    return out.size() == objects.size() ? out : objects;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> shaping_settings() {
    return {
        {"dx", int_text(dx)},
        {"dy", int_text(dy)},
        {"width", int_text(width)},
        {"height", int_text(height)},
        {"distortion", int_text(distortion)},
        {"random_seed", int_text(random_seed)},
        {"autocrop", int_text(autocrop)},
        {"no_flip", int_text(no_flip)},
        {"shapes", int_text(shapes)},
        {"shuffle", int_text(shuffle)},
        {"side_lock", int_text(side_lock)},
        {"straight_setup", int_text(straight_setup)},
        {"maxang", real_text(maxang)},
        {"angle", int_text(angle)},
        {"shadow_size", int_text(shadow_size)},
    };
}

std::string game_file_name(uint64_t hash, long long size,
                           const std::vector<std::pair<std::string, std::string>>& settings) {
    std::string key = hex64(hash) + " " + int_text(size) + "\n";
    for (const auto& s : settings) key += s.first + " " + s.second + "\n";
    return hex64(hash_bytes(key.data(), key.size())) + ".save";
}

const std::string& saved_game_path() { return game_path; }

void open_saved_game() {
    game_path.clear();
    if (!hash_file(filename, &picture_hash, &picture_size)) {
        fprintf(stderr, "tessel: cannot read %s again to name its saved game; the game is not saved\n", filename);
        return;
    }
    game_settings = shaping_settings();
    const std::string folder = save_folder();
    std::string error;
    if (!make_folder(folder, &error)) {
        fprintf(stderr, "tessel: games are not saved: %s\n", error.c_str());
        return;
    }
    game_path = folder + "/" + game_file_name(picture_hash, picture_size, game_settings);
    remove_leftovers(game_path);
}

void start_puzzle() {
    SavedGame game;
    if (!resume_game || game_path.empty() || !load_saved_game(&game)) {
        setup_puzzle();
        return;
    }
    BitmapPiece::defer_images = 1;
    setup_puzzle();
    std::string why;
    int touched = 0;
    const int ok = restore_game(game, &why, &touched);
    if (!ok && touched) {
        // A join failed half-way: build the new game from scratch.
        delete p;
        p = nullptr;
        stk->zoom_steps.clear();
    }
    BitmapPiece::defer_images = 0;
    if (!ok) {
        if (!set_bad_save_aside(why)) game_path.clear();
        if (p) draw_rebuilt_table();
        else setup_puzzle();
        return;
    }
    draw_rebuilt_table();
    // The clock goes on from the saved time, not counting the rebuild.
    InitTime();
    ResumeTime(game.clock);
    resumed = true;
    if (verbose) printf("resumed saved game %s\n", game_path.c_str());
}

SavedGame capture_game() {
    SavedGame g;
    g.picture_hash = picture_hash;
    g.picture_size = picture_size;
    g.settings = game_settings;
    g.across = p->Width();
    g.down = p->Height();
    g.clock = GetCurrentTime(0);
    g.zoom = zoom_factor;
    g.width = width;
    g.height = height;
    g.pan_x = stk->view_x;
    g.pan_y = stk->view_y;
    g.zoom_steps = stk->zoom_steps;

    const int n = p->Width() * p->Height();
    std::unordered_map<const Object*, int> slot_of;
    slot_of.reserve((size_t)n * 2);
    for (int i = 0; i < n; i++)
        if (Piece* t = p->Tile(i)) slot_of[static_cast<const Object*>(t)] = i;
    // Bottom of the table first. In shape mode the X server keeps the
    // stacking order of the tile windows, not the stack.
    std::vector<const Object*> order;
    for (const Object* o = stk->first; o; o = o->next) order.push_back(o);
    if (shapes && !x_gone && dpy) order = desktop_order(order);
    for (const Object* o : order) {
        auto it = slot_of.find(o);
        if (it == slot_of.end()) continue;  // the backdrop
        const Piece* t = p->Tile(it->second);
        SavedGroup gr;
        gr.x = t->winpos.X();
        gr.y = t->winpos.Y();
        gr.dir = t->windir;
        gr.page = t->page;
        gr.cx = t->center.X();
        gr.cy = t->center.Y();
        gr.tiles = p->Members(it->second);
        std::sort(gr.tiles.begin(), gr.tiles.end());
        g.groups.push_back(std::move(gr));
    }
    return g;
}

int restore_game(const SavedGame& g, std::string* why, int* changed_puzzle) {
    *changed_puzzle = 0;
    if (g.across != p->Width() || g.down != p->Height()) {
        *why = "for another number of tiles";
        return 0;
    }
    const int n = g.across * g.down;
    std::vector<char> listed(n, 0);
    for (const SavedGroup& gr : g.groups)
        for (int t : gr.tiles) listed[t] = 1;
    for (int i = 0; i < n; i++) {
        if (listed[i] != (p->Tile(i) != nullptr)) {
            *why = "for other tiles (tile " + std::to_string(i) + ")";
            return 0;
        }
    }
    for (const SavedGroup& gr : g.groups) {
        if (gr.tiles.size() > 1 && !p->CanJoinGroup(gr.tiles)) {
            *why = "damaged (a group whose tiles do not hang together)";
            return 0;
        }
    }

    std::vector<int> slots;
    slots.reserve(g.groups.size());
    for (const SavedGroup& gr : g.groups) {
        int slot = gr.tiles[0];
        if (gr.tiles.size() > 1) {
            *changed_puzzle = 1;
            slot = p->JoinGroup(gr.tiles);
            if (slot < 0) {
                *why = "damaged (a group that does not join)";
                return 0;
            }
        }
        slots.push_back(slot);
    }

    *changed_puzzle = 1;
    // The zoom: step by step as play went, or in one step.
    if (!g.zoom_steps.empty()) stk->ZoomThrough(g.zoom_steps);
    else if (g.zoom != zoom_factor) stk->ZoomThrough({g.zoom});
    if (width != g.width || height != g.height) {
        width = g.width;
        height = g.height;
        pm->CreateData(width, height);
    }
    stk->view_x = g.pan_x;
    stk->view_y = g.pan_y;

    std::vector<Object*> order;
    order.reserve(slots.size());
    for (size_t k = 0; k < slots.size(); k++) {
        const SavedGroup& gr = g.groups[k];
        Piece* t = p->Tile(slots[k]);
        t->page = gr.page;
        t->windir = gr.dir;
        // The saved centre lies at (x, y); the rebuilt group's centre, the
        // same picture point up to rounding, goes where that point puts it.
        const Vec2 saved_center(gr.cx, gr.cy);
        t->winpos = Vec2(gr.x, gr.y) + RotatedFrame::Place(t->center - saved_center, gr.page, gr.dir);
        order.push_back(static_cast<Object*>(t));
    }
    stk->Restack(order);
    return 1;
}

void draw_rebuilt_table() {
    WindowPiece::HoldWindows(true);
    for (Object* o = stk->first; o; o = o->next) {
        if (Piece* t = dynamic_cast<Piece*>(o)) t->DirectionChanged();
    }
    WindowPiece::HoldWindows(false);
    show_tile_windows();
}

void game_changed() { changed = true; }

void save_when_idle() {
    if (game_path.empty()) return;
    check_writer();
    if (finished()) {
        remove_finished();
        return;
    }
    const bool now = interrupted != 0;
    if (!now) {
        if (!changed) return;
        if (stk->sel) return;  // a drag holds the pointer: its end is saved
        if (seconds_now() - last_write < kSaveInterval) return;
    }
    interrupted = 0;
    keep_replaced_save();
    if (game_path.empty()) return;
    writer().Post(game_path, write_save(capture_game()));
    changed = false;
    last_write = seconds_now();
}

void save_at_end() {
    if (game_path.empty() || !p) return;
    writer().Wait();
    check_writer();
    if (finished()) {
        remove_finished();
        return;
    }
    keep_replaced_save();
    if (game_path.empty()) return;
    std::string error;
    if (!write_atomically(game_path, write_save(capture_game()), &error)) report_write_error(error);
    changed = false;
}

void install_end_handlers() {
    if (wake_pipe[0] < 0 && pipe(wake_pipe) == 0) {
        for (int fd : wake_pipe) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_interrupt;
    sigaction(SIGINT, &sa, nullptr);
    sa.sa_handler = on_end_signal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    old_io_handler = XSetIOErrorHandler(on_io_error);
}

int wake_fd() { return wake_pipe[0]; }

void drain_wake_fd() {
    char buf[64];
    while (wake_pipe[0] >= 0 && read(wake_pipe[0], buf, sizeof buf) > 0) {
    }
}

int end_signal() { return ending_signal; }

void end_by_signal() {
    const int sig = ending_signal;
    save_at_end();
    hide_tile_windows();
    fflush(stdout);
    signal(sig, SIG_DFL);
    raise(sig);
    _exit(128 + sig);
}
