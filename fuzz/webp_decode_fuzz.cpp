// Fuzz target for the WEBP decoder.
#include <cstddef>
#include <cstdint>

#include "photo_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    fuzz_photo(decode_webp, bytes, size);
    return 0;
}
