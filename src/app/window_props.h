// What desktops read from a top-level window besides its WM_NAME: the
// title again in UTF-8, the class, the process and machine, an icon made
// from the picture and the size hints.
#ifndef APP_WINDOW_PROPS_H
#define APP_WINDOW_PROPS_H

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

class GifImage;

// WM_CLASS of every window of the program.
constexpr const char* kWindowInstance = "tessel";
constexpr const char* kWindowClass = "Tessel";

// The title: WM_NAME exactly as XStoreName stores it, and _NET_WM_NAME and
// _NET_WM_ICON_NAME with the same text in UTF-8.
void set_window_title(Window w, const char* title);

// WM_CLASS, WM_CLIENT_MACHINE, WM_HINTS (takes the keyboard), _NET_WM_PID,
// and WM_NORMAL_HINTS with the window's size as its preferred size and the
// given minimum.
void set_window_identity(Window w, int width, int height, int min_width, int min_height);

// _NET_WM_ICON from the first face of the picture: a centred square crop
// scaled to each of the icon sizes.
void set_window_icon(Window w, const GifImage& picture, int face_width, int face_height);

// Text of a STRING property (Latin-1) as UTF-8; text that already is valid
// UTF-8 is kept as it is, so plain ASCII titles stay byte for byte.
std::string title_utf8(const char* text);

// The _NET_WM_ICON data of one size: width, height, then size x size
// pixels 0xAARRGGBB (opaque), row by row. The square is the centred crop
// of the face at (0, 0) of the picture, sampled at pixel centres.
std::vector<unsigned long> icon_data(const GifImage& picture, int face_width, int face_height,
                                     int size);

#endif
