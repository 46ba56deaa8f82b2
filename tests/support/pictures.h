// Picture files for the tests, written by the project's own GIF writer.
#ifndef TESTS_SUPPORT_PICTURES_H
#define TESTS_SUPPORT_PICTURES_H

#include <string>

#include "gif_writer.h"

namespace tessel_test {

// Writes `pic` with the options into a fresh file of the temporary folder
// ($TMPDIR, else /tmp) and answers its path. A picture that cannot be
// encoded or written fails the running test.
std::string WriteGif(const gifw::Picture& pic, const gifw::WriteOptions& opt = {});

}  // namespace tessel_test

#endif
