// Where saves are kept and how their files are replaced, set aside and
// written in the background.
#include <gtest/gtest.h>

#include <dirent.h>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "save/save_file.h"
#include "save/save_store.h"

namespace {

// Gives each test a fresh directory under /tmp and removes it with all its contents afterwards.
// GoogleTest builds a new fixture object for each test, so files never carry over, and a test may
// compare the complete listing from names().
class Folder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the six X's in place, so the template has to be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/tessel-store-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    // Hidden files are listed too and only "." and ".." are dropped, so a temporary file whose
    // name starts with a dot shows up in the comparisons. readdir promises no order, hence the
    // sort; it puts dot names before letters.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        DIR* d = opendir(dir.c_str());
        while (struct dirent* e = readdir(d))
            if (e->d_name[0] != '.' || (std::string(e->d_name) != "." && std::string(e->d_name) != ".."))
                out.push_back(e->d_name);
        closedir(d);
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::string contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes it, so
    // the next call already finds the whole text. An existing file is truncated first.
    static void put(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    std::string dir;
};

// One row of the environment table. A null home also means unset, as for state.
struct EnvCase {
    const char* state;  // nullptr: unset
    const char* home;
    const char* want;
};

TEST(SaveFolder, FollowsXdgStateHomeThenHome) {
    const char* old_state = getenv("XDG_STATE_HOME");
    const char* old_home = getenv("HOME");
    // setenv and unsetenv may invalidate what getenv returned, so the text is copied now.
    // Afterwards the old pointers serve only to tell a variable that was unset from one that was
    // set but empty.
    std::string keep_state = old_state ? old_state : "", keep_home = old_home ? old_home : "";
    const EnvCase cases[] = {
        {"/s", "/h", "/s/tessel"},
        {nullptr, "/h", "/h/.local/state/tessel"},
        {"", "/h", "/h/.local/state/tessel"},
        {"relative/dir", "/h", "/h/.local/state/tessel"},  // not absolute: ignored, as the XDG rules say
        {nullptr, nullptr, ""},
    };
    for (const EnvCase& c : cases) {
        if (c.state) setenv("XDG_STATE_HOME", c.state, 1);
        else unsetenv("XDG_STATE_HOME");
        if (c.home) setenv("HOME", c.home, 1);
        else unsetenv("HOME");
        EXPECT_EQ(save_folder(), c.want) << (c.state ? c.state : "(unset)");
    }
    if (old_state) setenv("XDG_STATE_HOME", keep_state.c_str(), 1);
    else unsetenv("XDG_STATE_HOME");
    if (old_home) setenv("HOME", keep_home.c_str(), 1);
    else unsetenv("HOME");
}

TEST_F(Folder, MakesMissingParentsAndRefusesAFileInTheWay) {
    std::string error;
    EXPECT_TRUE(make_folder(dir + "/a/b/tessel", &error)) << error;
    struct stat st;
    ASSERT_EQ(stat((dir + "/a/b/tessel").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_TRUE(make_folder(dir + "/a/b/tessel", &error)) << "already there";

    put(dir + "/file", "x");
    // The parent is a regular file. The message has to contain the path of that file, but the
    // longer path that was asked for contains it as well, so either wording passes.
    EXPECT_FALSE(make_folder(dir + "/file/tessel", &error));
    EXPECT_NE(error.find(dir + "/file"), std::string::npos) << error;
    EXPECT_FALSE(make_folder(dir + "/file", &error));
    EXPECT_FALSE(make_folder("", &error));
}

TEST_F(Folder, AtomicWriteReplacesWholeAndLeavesNothingBehind) {
    const std::string path = dir + "/game.save";
    std::string error;
    ASSERT_TRUE(write_atomically(path, "first\n", &error)) << error;
    ASSERT_TRUE(write_atomically(path, "second\n", &error)) << error;
    EXPECT_EQ(contents(path), "second\n");
    // names() includes dot files, so a temporary file left by either write would fail this.
    EXPECT_EQ(names(), std::vector<std::string>{"game.save"});
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type bits. Only the owner may read and write the file, also after it
    // was replaced.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A folder that is gone: the write fails and says where.
    EXPECT_FALSE(write_atomically(dir + "/gone/game.save", "x", &error));
    EXPECT_NE(error.find(dir + "/gone"), std::string::npos) << error;
}

// A leftover is matched by the save's own name and by a suffix of the right length: "abc123" has
// six characters and goes, "toolongname" has eleven and stays, and a file of another save stays
// whatever its suffix.
TEST_F(Folder, LeftoversOfAKilledWriteAreRemovedOthersKept) {
    const std::string path = dir + "/game.save";
    put(path, "good\n");
    put(dir + "/.game.save.writing-abc123", "half");
    put(dir + "/.other.save.writing-abc123", "another game's");
    put(dir + "/.game.save.writing-toolongname", "not ours");
    remove_leftovers(path);
    EXPECT_EQ(names(), (std::vector<std::string>{".game.save.writing-toolongname", ".other.save.writing-abc123",
                                                 "game.save"}));
    EXPECT_EQ(contents(path), "good\n");
}

TEST_F(Folder, SetAsideNeverReplacesAFile) {
    const std::string path = dir + "/game.save";
    std::string kept, error;
    put(path, "one");
    // The first file takes the plain suffix. On the second round that name is occupied, so the
    // number 2 is added and the older copy keeps its text.
    ASSERT_TRUE(set_aside(path, ".bad", &kept, &error)) << error;
    EXPECT_EQ(kept, path + ".bad");
    put(path, "two");
    ASSERT_TRUE(set_aside(path, ".bad", &kept, &error)) << error;
    EXPECT_EQ(kept, path + ".bad-2");
    EXPECT_EQ(contents(path + ".bad"), "one");
    EXPECT_EQ(contents(path + ".bad-2"), "two");
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    EXPECT_FALSE(set_aside(path, ".bad", &kept, &error)) << "nothing to set aside";
}

TEST_F(Folder, ReadsWholeFilesWithinABound) {
    std::string text, error;
    int missing = 0;
    EXPECT_FALSE(read_whole_file(dir + "/none", 100, &text, &missing, &error));
    EXPECT_EQ(missing, 1);
    put(dir + "/f", std::string(200000, 'x'));
    // The bound is inclusive: 200000 bytes pass with a limit of 200000 and are refused with
    // 199999. The missing flag separates a file that does not exist (1) from one that exists but
    // is refused (0).
    ASSERT_TRUE(read_whole_file(dir + "/f", 200000, &text, &missing, &error)) << error;
    EXPECT_EQ(text.size(), 200000u);
    EXPECT_FALSE(read_whole_file(dir + "/f", 199999, &text, &missing, &error));
    EXPECT_EQ(missing, 0);
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
}

TEST_F(Folder, HashesAFileAsItsBytes) {
    put(dir + "/f", "some picture bytes");
    uint64_t h = 0;
    long long size = 0;
    ASSERT_TRUE(hash_file((dir + "/f").c_str(), &h, &size));
    EXPECT_EQ(size, 18);
    const std::string same = "some picture bytes";
    EXPECT_EQ(h, hash_bytes(same.data(), same.size()));
    EXPECT_FALSE(hash_file((dir + "/none").c_str(), &h, &size));
}

TEST_F(Folder, WriterThreadWritesTheNewestTextAndReportsFailures) {
    const std::string path = dir + "/game.save";
    SaveWriter w;
    // Posts may arrive faster than files can be written, so the test settles only what the file
    // holds once Wait returns: the last text posted, number 49.
    for (int i = 0; i < 50; i++) w.Post(path, "text " + std::to_string(i) + "\n");
    w.Wait();
    EXPECT_EQ(contents(path), "text 49\n");
    EXPECT_TRUE(w.LastOk());
    std::string error;
    EXPECT_FALSE(w.TakeError(&error));

    w.Post(dir + "/gone/game.save", "x");
    w.Wait();
    EXPECT_FALSE(w.LastOk());
    EXPECT_TRUE(w.TakeError(&error));
    EXPECT_FALSE(error.empty());
    // Taking the error clears it, so a caller that polls shows one failure once.
    EXPECT_FALSE(w.TakeError(&error)) << "reported once";
}

}  // namespace
