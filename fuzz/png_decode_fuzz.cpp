// Fuzz target for the PNG decoder and its text chunks.
#include <cstddef>
#include <cstdint>

#include "photo_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    fuzz_photo(decode_png, bytes, size);
    return 0;
}
