#include "support/pictures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

namespace tessel_test {

std::string WriteGif(const gifw::Picture& pic, const gifw::WriteOptions& opt) {
    static int counter = 0;
    gifw::Bytes bytes;
    std::string error;
    EXPECT_TRUE(gifw::EncodeGif(pic, opt, &bytes, &error)) << error;
    const char* tmp = getenv("TMPDIR");
    const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/tessel_test_" +
                             std::to_string(getpid()) + "_" + std::to_string(counter++) + ".gif";
    EXPECT_TRUE(gifw::WriteFile(path, bytes)) << path;
    return path;
}

}  // namespace tessel_test
