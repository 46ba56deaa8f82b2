// What the X server can make: sizes travel as 16-bit numbers, and servers
// refuse pixmaps and windows of more than 32767 pixels on a side. A size
// beyond that would be cut to its low 16 bits on the way (a wrong picture)
// or refused with a protocol error, so it is checked before the request.
#ifndef BASE_X_LIMITS_H
#define BASE_X_LIMITS_H

constexpr int kMaxXSide = 32767;

// Whether w x h pixels is a size the server can make.
inline bool fits_x_size(long long w, long long h) { return w >= 1 && h >= 1 && w <= kMaxXSide && h <= kMaxXSide; }

// Ends the program with a message (status 0, as for an image the server
// refuses) unless w x h fits.
void require_x_size(long long w, long long h);

#endif
