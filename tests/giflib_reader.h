// Feeds giflib a file held in memory (giflib serves as the reference
// decoder of the tests and the benchmark).
#ifndef TESTS_GIFLIB_READER_H
#define TESTS_GIFLIB_READER_H

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "gif_writer.h"

struct Reader {
    const gifw::Bytes* bytes;
    size_t at;
};

inline int ReadFromMemory(GifFileType* gif, GifByteType* buf, int n) {
    Reader* r = static_cast<Reader*>(gif->UserData);
    size_t take = std::min(static_cast<size_t>(n), r->bytes->size() - r->at);
    memcpy(buf, r->bytes->data() + r->at, take);
    r->at += take;
    return static_cast<int>(take);
}

#endif
