// The program's own 16-bit generator. It fixes the tile shapes for a seed;
// scattering uses the standard library's rand() instead.
#ifndef BASE_RANDOM_H
#define BASE_RANDOM_H

// Only the low 16 bits of seed count.
void my_srand(unsigned int seed);
// 0 ... 65535.
int my_rand();

#endif
