// The pointer controls of a tile: straight and rotating drags, turning on
// the spot, quarter turns and turning over by click, and the hand-over
// between these modes while several buttons are held.
#ifndef OBJECTS_MOVEABLE_H
#define OBJECTS_MOVEABLE_H

#include <cstdint>

#include "objects/piece_object.h"

class MoveablePiece : public DBPieceObject {
public:
    MoveablePiece();
    virtual ~MoveablePiece();

    void DispatchPress(XButtonEvent* ev) override;
    void DispatchRelease(XButtonEvent* ev) override;
    void DispatchMotion(XMotionEvent* ev) override;

    // Drag state; only one tile is under the pointer at a time.
    static int turnflag;          // drag mode, see DispatchPress
    static uint32_t start_time;   // server time of the last press, 0 after CTRL
    static double start_angle;    // direction at the last press (degrees)
    static Vec2 start;            // pointer position last acted on
    static Vec2 poffset;          // from the tile centre to the grab point
    static double poffset_len;    // lever length of the rotating drag
};

#endif
