/*
 * Decodes a GIF held in memory through giflib. The constructor reads the whole file at once, while
 * Read hands out bytes from a position that only moves forward.
 */
#include "support/giflib_reader.h"

#include <algorithm>
#include <cstring>

namespace tessel_test {

GiflibFile::GiflibFile(const gifw::Bytes& bytes) : bytes_(bytes) {
    int error = 0;
    gif_ = DGifOpen(this, Read, &error);
    if (!gif_) {
        error_ = std::string("DGifOpen: ") + GifErrorString(error);
        return;
    }
    if (DGifSlurp(gif_) != GIF_OK) {
        // Cleared after closing, so that the destructor does not close it again.
        DGifCloseFile(gif_, &error);
        gif_ = nullptr;
        error_ = "DGifSlurp failed";
    }
}

GiflibFile::~GiflibFile() {
    int error = 0;
    if (gif_) DGifCloseFile(gif_, &error);
}

int GiflibFile::Read(GifFileType* gif, GifByteType* buf, int n) {
    GiflibFile* f = static_cast<GiflibFile*>(gif->UserData);
    // Cut to what is left; at the end giflib gets 0 bytes.
    size_t take = std::min(static_cast<size_t>(n), f->bytes_.size() - f->at_);
    memcpy(buf, f->bytes_.data() + f->at_, take);
    f->at_ += take;
    return static_cast<int>(take);
}

}  // namespace tessel_test
