// Fuzz target for the JPEG decoder, its comments and EXIF orientation.
#include <cstddef>
#include <cstdint>

#include "photo_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    fuzz_photo(decode_jpeg, bytes, size);
    // The scaled decoding path: the picture will be shown 16 pixels wide.
    fuzz_photo(decode_jpeg, bytes, size, 16);
    // The input as an APP1 payload of its own.
    exif_orientation(bytes, size);
    return 0;
}
