/*
 * Turns a SavedGame into text and back. write_save appends the fields to one string in a fixed
 * order and closes it with a hash of all bytes before the check line. read_save tests the first
 * line, the version and that hash before it looks at the fields, then reads them in the written
 * order, with a Words object splitting each line and holding numbers to their ranges. The first
 * problem ends the reading through fail, and describe puts the filled SaveProblem into words.
 */
#include "save/save_file.h"

#include <xxhash.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace {

const char kMagic[] = "tessel saved game";

// Without a precision to_chars writes the shortest text that reads back to the same double,
// whatever the locale. That takes at most 24 characters, so the buffer suffices and r.ec needs no
// test.
void put_real(std::string* out, double v) {
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out->append(buf, r.ptr);
}

void put_int(std::string* out, long long v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out->append(buf, r.ptr);
}

// The words of one line, read left to right.
class Words {
public:
    // Keeps only a view, so the text behind the line must outlive this object and the words it
    // hands out.
    explicit Words(std::string_view line) : rest_(line) {}

    // Fields are split at exactly one space: two in a row give an empty word, which counts as a
    // failure.
    bool Word(std::string_view* w) {
        if (rest_.empty()) return false;
        size_t sp = rest_.find(' ');
        *w = rest_.substr(0, sp);
        // The last word has no space after it. Without this case npos + 1 would wrap to 0 and the
        // same word would come back for ever.
        rest_ = sp == std::string_view::npos ? std::string_view() : rest_.substr(sp + 1);
        return !w->empty();
    }
    bool Keyword(const char* k) {
        std::string_view w;
        return Word(&w) && w == k;
    }
    // The whole word must be the number: "12x" stops before its end and fails, and so does a value
    // too large for long long. On failure *v may already hold a number outside lo..hi.
    bool Int(long long lo, long long hi, long long* v) {
        std::string_view w;
        if (!Word(&w)) return false;
        auto r = std::from_chars(w.data(), w.data() + w.size(), *v);
        return r.ec == std::errc() && r.ptr == w.data() + w.size() && *v >= lo && *v <= hi;
    }
    bool Int(int lo, int hi, int* v) {
        long long l;
        if (!Int((long long)lo, (long long)hi, &l)) return false;
        *v = (int)l;
        return true;
    }
    // A finite real whose size is at most `bound`.
    bool Real(double bound, double* v) {
        std::string_view w;
        if (!Word(&w)) return false;
        auto r = std::from_chars(w.data(), w.data() + w.size(), *v);
        // from_chars also accepts "inf" and "nan", so finiteness is tested as well as the bound.
        return r.ec == std::errc() && r.ptr == w.data() + w.size() && std::isfinite(*v) && std::fabs(*v) <= bound;
    }
    // Wants exactly the 16 digits that hex64 writes, leading zeros included. Sixteen hex digits
    // cannot overflow 64 bits.
    bool Hex64(uint64_t* v) {
        std::string_view w;
        if (!Word(&w) || w.size() != 16) return false;
        auto r = std::from_chars(w.data(), w.data() + w.size(), *v, 16);
        return r.ec == std::errc() && r.ptr == w.data() + w.size();
    }
    bool Done() const { return rest_.empty(); }

private:
    std::string_view rest_;
};

// Positions far beyond any screen still read back (a view panned far away);
// the bound only keeps the numbers within what the program can compute with.
constexpr double kPosBound = 1e12;

// Answers 0 so that read_save can fill the problem and return in one statement.
int fail(SaveProblem* problem, SaveError e, int line, const char* what) {
    problem->error = e;
    problem->line = line;
    problem->what = what;
    return 0;
}

}  // namespace

uint64_t hash_bytes(const void* data, size_t len) { return XXH3_64bits(data, len); }

// Fills the digits from the right, lowest four bits first, so small values get leading zeros: 255
// becomes 00000000000000ff.
std::string hex64(uint64_t v) {
    char buf[17];
    for (int i = 15; i >= 0; i--) {
        buf[i] = "0123456789abcdef"[v & 15];
        v >>= 4;
    }
    return std::string(buf, 16);
}

// Setting names and values go out as they are, so each must be one non-empty word without spaces
// or line feeds, and read_save takes at most 64 of them. A field added or moved here needs the
// same change there.
std::string write_save(const SavedGame& g) {
    std::string out;
    out.reserve(256 + g.groups.size() * 96);
    out += kMagic;
    out += "\nversion ";
    put_int(&out, kSaveVersion);
    out += "\npicture ";
    out += hex64(g.picture_hash);
    out += ' ';
    put_int(&out, g.picture_size);
    out += '\n';
    for (const auto& s : g.settings) {
        out += "setting ";
        out += s.first;
        out += ' ';
        out += s.second;
        out += '\n';
    }
    out += "grid ";
    put_int(&out, g.across);
    out += ' ';
    put_int(&out, g.down);
    out += "\nclock ";
    put_real(&out, g.clock);
    out += "\nview ";
    put_int(&out, g.zoom);
    out += ' ';
    put_int(&out, g.width);
    out += ' ';
    put_int(&out, g.height);
    out += ' ';
    put_real(&out, g.pan_x);
    out += ' ';
    put_real(&out, g.pan_y);
    out += "\nzooms ";
    // read_save refuses a count above kSaveMaxZoomSteps, so a longer list is dropped whole instead
    // of making the save unreadable.
    const bool keep_steps = g.zoom_steps.size() <= (size_t)kSaveMaxZoomSteps;
    put_int(&out, keep_steps ? (long long)g.zoom_steps.size() : 0);
    if (keep_steps)
        for (int z : g.zoom_steps) {
            out += ' ';
            put_int(&out, z);
        }
    out += "\ngroups ";
    put_int(&out, (long long)g.groups.size());
    out += '\n';
    for (const SavedGroup& gr : g.groups) {
        out += "group ";
        put_real(&out, gr.x);
        out += ' ';
        put_real(&out, gr.y);
        out += ' ';
        put_real(&out, gr.dir);
        out += ' ';
        put_int(&out, gr.page);
        out += ' ';
        put_real(&out, gr.cx);
        out += ' ';
        put_real(&out, gr.cy);
        for (int t : gr.tiles) {
            out += ' ';
            put_int(&out, t);
        }
        out += '\n';
    }
    // Taken while out still ends with the line feed of the last group. read_save hashes the same
    // range, up to the c of the check line.
    uint64_t sum = hash_bytes(out.data(), out.size());
    out += "check ";
    out += hex64(sum);
    out += '\n';
    return out;
}

// Both results are reset first and *game is filled while reading, so after an answer of 0 it may
// hold half a game and must not be used.
int read_save(const char* text, size_t len, SavedGame* game, SaveProblem* problem, int check_sum) {
    *problem = SaveProblem();
    *game = SavedGame();
    std::string_view all(text, len);

    // Lines with their numbers; every line, the last one included, ends
    // with a line feed.
    size_t at = 0;
    // Number of the line handed out last. When a line is missing, the problem is reported at
    // line_no + 1, the place where it should have been.
    int line_no = 0;
    auto next_line = [&](std::string_view* line) {
        if (at >= all.size()) return false;
        size_t nl = all.find('\n', at);
        if (nl == std::string_view::npos) return false;  // an unended last line is cut off
        *line = all.substr(at, nl - at);
        at = nl + 1;
        line_no++;
        return true;
    };

    std::string_view line;
    // sizeof kMagic is 18 with its closing zero, so up to 17 characters without a line feed can
    // count as a cut-off first line. "tessel sa" is incomplete, while an empty text is not a save.
    if (!next_line(&line) || line != kMagic) {
        // A start of the magic line is a save cut off in its first line.
        if (!all.empty() && all.size() < sizeof kMagic && all.find('\n') == std::string_view::npos &&
            std::string_view(kMagic).substr(0, all.size()) == all)
            return fail(problem, SaveError::incomplete, 1, "cut off");
        return fail(problem, SaveError::not_a_save, 1, "not a saved game");
    }
    // The version comes before the check sum, so a text in another format is reported as such and
    // not as damaged.
    if (!next_line(&line)) return fail(problem, SaveError::incomplete, 2, "cut off");
    {
        Words w(line);
        long long v;
        if (!w.Keyword("version") || !w.Int(0, 1000000000LL, &v) || !w.Done())
            return fail(problem, SaveError::damaged, line_no, "bad version line");
        if (v != kSaveVersion) {
            problem->version = (int)v;
            return fail(problem, SaveError::other_version, line_no, "another format version");
        }
    }

    // The check line closes the text; without it the save was cut off.
    size_t check_at = all.rfind("\ncheck ");
    // The search finds the line feed before the last check line. The step by one after it leaves
    // that line feed inside the hashed part, as write_save had it.
    if (check_at == std::string_view::npos) return fail(problem, SaveError::incomplete, 0, "cut off");
    check_at++;
    {
        // Runs to the end of the text, so a further line after the check line lands in here too
        // and is refused.
        std::string_view tail = all.substr(check_at);
        if (tail.empty() || tail.back() != '\n') return fail(problem, SaveError::incomplete, 0, "cut off");
        Words w(tail.substr(0, tail.size() - 1));
        uint64_t sum;
        if (!w.Keyword("check") || !w.Hex64(&sum) || !w.Done())
            return fail(problem, SaveError::damaged, 0, "bad check line");
        if (check_sum && sum != hash_bytes(all.data(), check_at))
            return fail(problem, SaveError::damaged, 0, "check sum wrong");
    }
    // next_line sees this change because it captured all by reference: from here on it stops
    // before the check line.
    all = all.substr(0, check_at);

    SavedGame& g = *game;
    if (!next_line(&line)) return fail(problem, SaveError::damaged, line_no + 1, "no picture line");
    {
        Words w(line);
        if (!w.Keyword("picture") || !w.Hex64(&g.picture_hash) || !w.Int(0LL, (1LL << 62), &g.picture_size) ||
            !w.Done())
            return fail(problem, SaveError::damaged, line_no, "bad picture line");
    }
    for (;;) {
        if (!next_line(&line)) return fail(problem, SaveError::damaged, line_no + 1, "no grid line");
        // The first line that is no setting stays in line and is read as the grid line below.
        if (line.substr(0, 8) != "setting ") break;
        Words w(line);
        std::string_view name, value;
        // Takes the keyword, already tested above, out of the way. The next call overwrites it
        // with the setting's name.
        w.Word(&name);
        if (!w.Word(&name) || !w.Word(&value) || !w.Done() || g.settings.size() >= 64)
            return fail(problem, SaveError::damaged, line_no, "bad setting line");
        g.settings.emplace_back(std::string(name), std::string(value));
    }
    {
        Words w(line);
        // Each side alone may be 65536, and 65536 * 65536 does not fit an int, so the product is
        // formed as long long. Once it has passed, the int product below is in range.
        if (!w.Keyword("grid") || !w.Int(1, kSaveMaxTiles, &g.across) || !w.Int(1, kSaveMaxTiles, &g.down) ||
            !w.Done() || (long long)g.across * g.down > kSaveMaxTiles)
            return fail(problem, SaveError::damaged, line_no, "bad grid line");
    }
    const int tiles = g.across * g.down;
    if (!next_line(&line)) return fail(problem, SaveError::damaged, line_no + 1, "no clock line");
    {
        Words w(line);
        // A thousand years of play is a bound no game reaches.
        if (!w.Keyword("clock") || !w.Real(3.2e10, &g.clock) || g.clock < 0 || !w.Done())
            return fail(problem, SaveError::damaged, line_no, "bad clock line");
    }
    if (!next_line(&line)) return fail(problem, SaveError::damaged, line_no + 1, "no view line");
    {
        Words w(line);
        if (!w.Keyword("view") || !w.Int(1, 1 << 20, &g.zoom) || !w.Int(1, 1 << 30, &g.width) ||
            !w.Int(1, 1 << 30, &g.height) || !w.Real(kPosBound, &g.pan_x) || !w.Real(kPosBound, &g.pan_y) ||
            !w.Done())
            return fail(problem, SaveError::damaged, line_no, "bad view line");
    }
    if (!next_line(&line)) return fail(problem, SaveError::damaged, line_no + 1, "no zooms line");
    {
        Words w(line);
        int steps = 0;
        if (!w.Keyword("zooms") || !w.Int(0, kSaveMaxZoomSteps, &steps))
            return fail(problem, SaveError::damaged, line_no, "bad zooms line");
        // The count was held to kSaveMaxZoomSteps before this, so a wrong number cannot ask for a
        // huge list.
        g.zoom_steps.resize(steps);
        for (int& z : g.zoom_steps)
            if (!w.Int(1, 1 << 20, &z)) return fail(problem, SaveError::damaged, line_no, "bad zooms line");
        // The last step must lead to the zoom of the view line: with view zoom 24, "zooms 2 22 24"
        // passes and "zooms 2 24 22" does not.
        if (!w.Done() || (steps > 0 && g.zoom_steps.back() != g.zoom))
            return fail(problem, SaveError::damaged, line_no, "bad zooms line");
    }
    int count = 0;
    if (!next_line(&line)) return fail(problem, SaveError::damaged, line_no + 1, "no groups line");
    {
        Words w(line);
        if (!w.Keyword("groups") || !w.Int(1, tiles, &count) || !w.Done())
            return fail(problem, SaveError::damaged, line_no, "bad groups line");
    }
    // One mark per tile, shared by all groups, so a tile named twice is refused within a group and
    // across groups. Tiles that no group names are accepted.
    std::vector<char> seen(tiles, 0);
    g.groups.resize(count);
    for (SavedGroup& gr : g.groups) {
        if (!next_line(&line)) return fail(problem, SaveError::damaged, line_no + 1, "missing group");
        Words w(line);
        // Real limits only the size of the number, so a negative direction and 360 itself need
        // tests of their own.
        if (!w.Keyword("group") || !w.Real(kPosBound, &gr.x) || !w.Real(kPosBound, &gr.y) ||
            !w.Real(360, &gr.dir) || gr.dir < 0 || gr.dir >= 360 || !w.Int(0, 1, &gr.page) ||
            !w.Real(kPosBound, &gr.cx) || !w.Real(kPosBound, &gr.cy))
            return fail(problem, SaveError::damaged, line_no, "bad group");
        while (!w.Done()) {
            int t;
            // The range test has to come first, since it makes t a valid index into seen.
            if (!w.Int(0, tiles - 1, &t) || seen[t]) return fail(problem, SaveError::damaged, line_no, "bad tile");
            seen[t] = 1;
            gr.tiles.push_back(t);
        }
        if (gr.tiles.empty()) return fail(problem, SaveError::damaged, line_no, "empty group");
    }
    // all now ends where the check line began, so any line left over here was not covered by the
    // groups count.
    if (at != all.size()) return fail(problem, SaveError::damaged, line_no + 1, "more lines than groups");
    return 1;
}

std::string describe(const SaveProblem& pr) {
    switch (pr.error) {
    case SaveError::none: return "ok";
    case SaveError::not_a_save: return "not a saved game";
    case SaveError::other_version:
        return "saved in format " + std::to_string(pr.version) + ", not " + std::to_string(kSaveVersion);
    case SaveError::incomplete: return "incomplete (cut off)";
    case SaveError::damaged:
        if (pr.line > 0) return "damaged (line " + std::to_string(pr.line) + ": " + pr.what + ")";
        return "damaged (" + pr.what + ")";
    }
    // Reached only by a value that is none of the enumerators.
    return "unusable";
}
