// Where saved games are kept and how their files are written and read:
// the folder, atomic replacement, setting a file aside under a new name,
// and a writer thread so that writing never holds up play.
#ifndef SAVE_SAVE_STORE_H
#define SAVE_SAVE_STORE_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

// $XDG_STATE_HOME/tessel, or $HOME/.local/state/tessel when XDG_STATE_HOME
// is unset, empty or not an absolute path. "" when neither gives a folder.
std::string save_folder();

// Creates the folder and its missing parents (mode 0700). Answers 1, or 0
// with the reason.
int make_folder(const std::string& path, std::string* error);

// Replaces the file `path` by `text` so that it always holds either the
// old or the new text in full: the text goes to a fresh temporary file in
// the same folder, which is synced and then renamed over `path`.
int write_atomically(const std::string& path, const std::string& text, std::string* error);

// Removes the temporary files write_atomically leaves behind when the
// program is killed while writing to `path`.
void remove_leftovers(const std::string& path);

// Reads a whole file of at most max_bytes. Answers 1; 0 with *missing set
// when there is no such file; 0 with the reason otherwise.
int read_whole_file(const std::string& path, size_t max_bytes, std::string* text, int* missing,
                    std::string* error);

// Gives the file `path` the first free name of `path` + suffix, + suffix
// + "-2", ... without ever replacing a file. Answers 1 and the new name.
int set_aside(const std::string& path, const char* suffix, std::string* new_path, std::string* error);

// The hash (as hash_bytes) and size of a file's bytes.
int hash_file(const char* path, uint64_t* hash, long long* size);

// Writes saves on a thread of its own. Post hands over a text (replacing one
// not yet begun); Wait returns once everything handed over is written.
// The thread touches nothing but its own state and the file system.
class SaveWriter {
public:
    SaveWriter() = default;
    ~SaveWriter();
    SaveWriter(const SaveWriter&) = delete;
    SaveWriter& operator=(const SaveWriter&) = delete;

    void Post(const std::string& path, std::string text);
    void Wait();
    // The reason of the last failed write since the last call, if any.
    bool TakeError(std::string* error);
    // Whether the last write that finished succeeded.
    bool LastOk();

private:
    void Run();

    std::mutex mu_;
    std::condition_variable cv_;
    std::thread thread_;
    bool pending_ = false, busy_ = false, stop_ = false, last_ok_ = true;
    std::string path_, text_, error_;
};

#endif
