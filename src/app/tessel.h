// The program: start-up sequence and event loop.
#ifndef APP_TESSEL_H
#define APP_TESSEL_H

int tessel_main(int argc, char** argv);

#endif
