/*
 * Keeps texts on disk: finds and creates the folder, reads, hashes and renames files, and replaces
 * a file through a synced temporary one, so that a reader meets the old or the new text whole.
 * SaveWriter moves the writing to one thread. Post leaves path and text in a single slot under
 * mu_, Run takes them out and writes with the lock released, and the outcome goes back under the
 * lock for Wait, TakeError and LastOk.
 */
#include "save/save_store.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Reads errno, so call it straight after the failing call, before a close or unlink can change the
// value.
std::string reason(const char* what, const std::string& path) {
    return std::string(what) + " " + path + ": " + strerror(errno);
}

// "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".", so the answer can always be opened as
// a folder.
std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes all of len bytes, through interruptions by signals.
bool write_all(int fd, const char* data, size_t len) {
    // write may take fewer bytes than asked for, so the loop goes on from where it stopped.
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        len -= (size_t)n;
    }
    return true;
}

// Shared by write_atomically and remove_leftovers, which recognises abandoned files by it.
const char kTempMark[] = ".writing-";

}  // namespace

// A relative XDG_STATE_HOME is passed over, as it would depend on the working directory. The empty
// answer is turned into an error by make_folder.
std::string save_folder() {
    const char* state = getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') return std::string(state) + "/tessel";
    const char* home = getenv("HOME");
    if (home && home[0]) return std::string(home) + "/.local/state/tessel";
    return "";
}

int make_folder(const std::string& path, std::string* error) {
    if (path.empty()) {
        *error = "no folder for saved games (neither XDG_STATE_HOME nor HOME is set)";
        return 0;
    }
    // Creates each leading part in turn: for "/a/b" first "/a", then "/a/b" when at reaches the
    // size. Starting at 1 skips the root slash.
    for (size_t at = 1; at <= path.size(); at++) {
        if (at < path.size() && path[at] != '/') continue;
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            *error = reason("cannot create", part);
            return 0;
        }
    }
    struct stat st;
    // mkdir also reports EEXIST for a plain file of that name, so the end result is tested here. A
    // successful stat sets no errno, hence the value set by hand.
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        *error = reason("cannot use", path);
        return 0;
    }
    return 1;
}

int write_atomically(const std::string& path, const std::string& text, std::string* error) {
    std::string dir = folder_of(path);
    // The temporary file lies in the target's own folder because rename cannot cross file systems.
    std::string tmpl = dir + "/." + base_of(path) + kTempMark + "XXXXXX";
    // mkstemp writes the chosen name over the X characters, so it needs a writable, zero-ended
    // copy.
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back(0);
    int fd = mkstemp(name.data());
    if (fd < 0) {
        *error = reason("cannot write in", dir);
        return 0;
    }
    fchmod(fd, 0600);
    bool ok = write_all(fd, text.data(), text.size());
    // The data must be on disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (ok) ok = fsync(fd) == 0;
    if (!ok) *error = reason("cannot write", path);
    // close runs whatever happened before, but its error is reported only if no earlier one is
    // already held.
    if (close(fd) != 0 && ok) {
        ok = false;
        *error = reason("cannot write", path);
    }
    if (ok && rename(name.data(), path.c_str()) != 0) {
        ok = false;
        *error = reason("cannot replace", path);
    }
    if (!ok) {
        // The target has not been touched at this point; only the temporary file goes.
        unlink(name.data());
        return 0;
    }
    // The new name itself reaches the disk with the folder.
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return 1;
}

// Must not run during a write to the same path, whose temporary file matches too. The 6 is the
// length of mkstemp's ending: for "game" a match is ".game.writing-" plus six characters.
void remove_leftovers(const std::string& path) {
    std::string dir = folder_of(path);
    std::string prefix = "." + base_of(path) + kTempMark;
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (struct dirent* e = readdir(d)) {
        if (strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0 && strlen(e->d_name) == prefix.size() + 6)
            unlink((dir + "/" + e->d_name).c_str());
    }
    closedir(d);
}

int read_whole_file(const std::string& path, size_t max_bytes, std::string* text, int* missing,
                    std::string* error) {
    *missing = 0;
    text->clear();
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        // A file that does not exist is told through *missing, with *error left alone, so the
        // caller can treat it as no save yet.
        if (errno == ENOENT) {
            *missing = 1;
            return 0;
        }
        *error = reason("cannot read", path);
        return 0;
    }
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = reason("cannot read", path);
            close(fd);
            return 0;
        }
        if (n == 0) break;
        // Tested before appending, so text never grows past max_bytes, whatever size the file has.
        if (text->size() + (size_t)n > max_bytes) {
            *error = "file " + path + " is too large for a saved game";
            close(fd);
            return 0;
        }
        text->append(buf, (size_t)n);
    }
    close(fd);
    return 1;
}

// Tries path + suffix, then the same with -2, -3 and so on up to -999. Only a taken name leads to
// the next try; other errors end the search.
int set_aside(const std::string& path, const char* suffix, std::string* new_path, std::string* error) {
    for (int k = 1; k < 1000; k++) {
        std::string to = path + suffix + (k > 1 ? "-" + std::to_string(k) : std::string());
        // A hard link never replaces an existing file, unlike rename.
        if (link(path.c_str(), to.c_str()) == 0) {
            unlink(path.c_str());
            *new_path = to;
            return 1;
        }
        if (errno != EEXIST) {
            *error = reason("cannot rename", path);
            return 0;
        }
    }
    *error = "no free name to keep " + path;
    return 0;
}

// Reads in blocks, yet gives the same value as hash_bytes over the whole content. *hash and *size
// are also set after a read error, so they count only when the answer is 1.
int hash_file(const char* path, uint64_t* hash, long long* size) {
    FILE* f = fopen(path, "rb");
    if (!f) return 0;
    XXH3_state_t* st = XXH3_createState();
    if (!st) {
        fclose(f);
        return 0;
    }
    XXH3_64bits_reset(st);
    std::vector<char> buf(1 << 16);
    long long total = 0;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), f)) > 0) {
        XXH3_64bits_update(st, buf.data(), n);
        total += (long long)n;
    }
    // fread gives 0 at the end and on an error alike; ferror tells them apart and must be asked
    // before fclose.
    bool ok = !ferror(f);
    fclose(f);
    *hash = XXH3_64bits_digest(st);
    *size = total;
    XXH3_freeState(st);
    return ok ? 1 : 0;
}

// ------------------------------------------------------------------ SaveWriter

SaveWriter::~SaveWriter() {
    {
        // Setting stop_ under the lock keeps Run from missing it between its test and its sleep. A
        // text still pending is written before the join returns.
        std::lock_guard<std::mutex> lock(mu_);
        stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

// There is one slot, not a queue: a newer text replaces one not yet begun, while a write under way
// is finished first.
void SaveWriter::Post(const std::string& path, std::string text) {
    {
        std::lock_guard<std::mutex> lock(mu_);
        path_ = path;
        text_ = std::move(text);
        pending_ = true;
        if (!thread_.joinable()) thread_ = std::thread(&SaveWriter::Run, this);
    }
    cv_.notify_all();
}

void SaveWriter::Wait() {
    std::unique_lock<std::mutex> lock(mu_);
    // Run clears pending_ before it writes, so busy_ must be tested too. A failed write also ends
    // the wait.
    cv_.wait(lock, [this] { return !pending_ && !busy_; });
}

// Hands out each error once. A later good write does not clear it, so an error may be waiting
// although LastOk answers true.
bool SaveWriter::TakeError(std::string* error) {
    std::lock_guard<std::mutex> lock(mu_);
    if (error_.empty()) return false;
    *error = error_;
    error_.clear();
    return true;
}

bool SaveWriter::LastOk() {
    std::lock_guard<std::mutex> lock(mu_);
    return last_ok_;
}

void SaveWriter::Run() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
        cv_.wait(lock, [this] { return pending_ || stop_; });
        if (!pending_) return;  // stopped with nothing left to write
        std::string path = std::move(path_), text = std::move(text_);
        // Both flags change under one hold of the lock, so Wait never sees them both false while a
        // write is due.
        pending_ = false;
        busy_ = true;
        // Released during the slow disk work, so Post can fill the slot meanwhile; the test at the
        // top of the loop then finds it.
        lock.unlock();
        std::string error;
        bool ok = write_atomically(path, text, &error) != 0;
        lock.lock();
        busy_ = false;
        last_ok_ = ok;
        if (!ok) error_ = error;
        cv_.notify_all();
    }
}
