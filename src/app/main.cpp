#include "app/tessel.h"

int main(int argc, char** argv) { return tessel_main(argc, argv); }
