// The preview: a second top-level window, opened and closed with the key
// p, that shows the whole picture scaled to fit a third of the screen (the
// front and back of a double-sided picture side by side). Its title tells how many
// tiles are still apart and, after the finish, the finishing time. Its
// close button closes only the preview.
#ifndef APP_PREVIEW_H
#define APP_PREVIEW_H

#include <X11/Xlib.h>

#include <string>

class GifPixmap;

// Gap in pixels between the faces of a multi-face picture.
constexpr int kPreviewFaceGap = 8;

class Preview {
public:
    Preview() = default;
    ~Preview();
    Preview(const Preview&) = delete;
    Preview& operator=(const Preview&) = delete;

    // Opens the preview, or closes it when it is open.
    void Toggle();
    int IsOpen() const;
    Window GetWindow() const { return window; }

    // Handles the events of the preview's own window (exposure, the close
    // button) and answers 1; 0 for every other event, and for
    // key presses, which the game handles wherever they are typed.
    int HandleEvent(XEvent* ev);

    // Title while the game goes on: the number of tiles still apart (a
    // group of joined tiles counts as one).
    void ShowTilesLeft(int tiles);
    // Title after the finish, with the finishing time; it stays.
    void ShowFinished(long minutes, long seconds);

private:
    void Create();
    void BuildImage(int face_w, int face_h, int faces);
    void Paint(int x, int y, int w, int h);
    void SetTitle(const std::string& text);

    Window window = 0;
    XImage* image = nullptr;
    GC paint_gc = nullptr;
    int finished = 0;
    std::string title;
};

// The size of one face in the preview for a picture of faces x (face_w x
// face_h) pixels on a screen of screen_w x screen_h: the largest that keeps
// the row of faces and their gaps within a third of the screen each way,
// at least one pixel.
void preview_face_size(int face_w, int face_h, int faces, int screen_w, int screen_h, int* w, int* h);

#endif
