// giflib, the reference decoder of the tests and the benchmarks, reading a
// file held in memory.
#ifndef TESTS_SUPPORT_GIFLIB_READER_H
#define TESTS_SUPPORT_GIFLIB_READER_H

#include <gif_lib.h>

#include <string>

#include "gif_writer.h"

namespace tessel_test {

// The whole file decoded by giflib (DGifOpen and DGifSlurp); closed with
// the object. The bytes must outlive it.
class GiflibFile {
public:
    explicit GiflibFile(const gifw::Bytes& bytes);
    ~GiflibFile();
    GiflibFile(const GiflibFile&) = delete;
    GiflibFile& operator=(const GiflibFile&) = delete;

    // The decoded file, nullptr when giflib failed (error() says why).
    GifFileType* gif() const { return gif_; }
    const std::string& error() const { return error_; }

private:
    const gifw::Bytes& bytes_;
    size_t at_ = 0;
    GifFileType* gif_ = nullptr;
    std::string error_;

    static int Read(GifFileType* gif, GifByteType* buf, int n);
};

}  // namespace tessel_test

#endif
