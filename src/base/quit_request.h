// Quitting in the middle of work that does not return to the event loop for
// a while (an animation): the keys and requests that end the game are
// looked for in the event queue, so they take effect at once.
#ifndef BASE_QUIT_REQUEST_H
#define BASE_QUIT_REQUEST_H

// Longest time an animation of a turn or turn-over may take, whatever the
// settings make of it.
constexpr double kMaxAnimationSeconds = 10.0;

// Whether the game is to end: `quit` is set (an interrupt), or a queued
// q, Q or Escape key press or window close request is found, which is taken
// from the queue and sets `quit`. Every other event stays queued in order.
bool quit_requested();

#endif
