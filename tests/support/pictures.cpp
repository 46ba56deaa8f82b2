/*
 * Encodes pictures as GIF and writes them to temporary files. One function does the work and
 * reports failure; the two wrappers turn a failure into a failed expectation or an exit.
 */
#include "support/pictures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace tessel_test {

bool WriteGifFile(const gifw::Picture& pic, const gifw::WriteOptions& opt, std::string* path,
                  std::string* error) {
    // The process id in the name separates programs running at once, the counter the files of one
    // program.
    static int counter = 0;
    const char* tmp = getenv("TMPDIR");
    *path = std::string(tmp && *tmp ? tmp : "/tmp") + "/tessel_test_" + std::to_string(getpid()) + "_" +
            std::to_string(counter++) + ".gif";
    gifw::Bytes bytes;
    if (!gifw::EncodeGif(pic, opt, &bytes, error)) return false;
    if (!gifw::WriteFile(*path, bytes)) {
        *error = "cannot write " + *path;
        return false;
    }
    return true;
}

std::string WriteGif(const gifw::Picture& pic, const gifw::WriteOptions& opt) {
    std::string path, error;
    // EXPECT lets the test go on, so the path is answered even after a failure.
    EXPECT_TRUE(WriteGifFile(pic, opt, &path, &error)) << error;
    return path;
}

std::string WriteGifOrExit(const gifw::Picture& pic, const gifw::WriteOptions& opt) {
    std::string path, error;
    if (!WriteGifFile(pic, opt, &path, &error)) {
        fprintf(stderr, "cannot write a picture: %s\n", error.c_str());
        exit(1);
    }
    return path;
}

}  // namespace tessel_test
