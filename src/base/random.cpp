/*
 * Adds 12345 to a two-byte state and squares it; the middle 16 bits are the result and,
 * byte-swapped, the next state.
 */
#include "base/random.h"

#include <cstdint>

static uint8_t b[2];

void my_srand(unsigned int seed) {
    b[0] = (uint8_t)(seed & 0xff);
    b[1] = (uint8_t)((seed >> 8) & 0xff);
}

int my_rand() {
    // After seed 0, s is 12345, its square is 0x09156cb1 and the result is 0x156c, or 5484.
    uint32_t s = (uint32_t)b[0] * 256u + b[1] + 12345u;
    s = s * s;
    b[0] = (uint8_t)((s >> 8) & 0xff);
    b[1] = (uint8_t)((s >> 16) & 0xff);
    return (int)((s >> 8) & 65535u);
}
