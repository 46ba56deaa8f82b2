// Picture files for the tests and benchmarks, written by the project's own
// GIF writer into fresh files of the temporary folder ($TMPDIR, else /tmp).
#ifndef TESTS_SUPPORT_PICTURES_H
#define TESTS_SUPPORT_PICTURES_H

#include <string>

#include "gif_writer.h"

namespace tessel_test {

// Writes `pic` with the options into a fresh file; sets *path to it.
// Answers false, with the reason in *error, when the picture cannot be
// encoded or the file cannot be written.
bool WriteGifFile(const gifw::Picture& pic, const gifw::WriteOptions& opt, std::string* path,
                  std::string* error);

// For tests: writes `pic` and answers the path. A picture that cannot be
// encoded or written fails the running test.
std::string WriteGif(const gifw::Picture& pic, const gifw::WriteOptions& opt = {});

// For programs outside a test (benchmarks): writes `pic` and answers the
// path; when that fails, says why on standard error and ends with status 1.
std::string WriteGifOrExit(const gifw::Picture& pic, const gifw::WriteOptions& opt = {});

}  // namespace tessel_test

#endif
