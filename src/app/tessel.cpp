#include "app/tessel.h"

#include <cstdio>

#include "app/settings.h"

// Placeholder until the start-up sequence lands.
int tessel_main(int argc, char** argv) {
    if (argc <= 1) {
        argc = 3;
        argv = def_argv;
    }
    (void)argv;
    printf("tessel: built; the game is not playable yet\n");
    return 0;
}
