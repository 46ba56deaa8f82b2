/*
 * Turns X button and motion events into moves, turns and flips of a tile. A press stores the grab
 * vector and picks a mode in turnflag; motions apply that mode and advance the grab point; a
 * release acts on a click or changes mode. This state is static, so a motion relies on the press
 * before it. Once no button is left down, the tile is tested for a join.
 */
#include "objects/moveable.h"

#include <cmath>

#include "base/handles.h"
#include "puzzle/puzzle.h"

namespace {
const double kDegPerRad = 57.29577951308232;
const unsigned int kAllButtons = Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask;

unsigned int button_mask(unsigned int button) {
    return (button >= 1 && button <= 5) ? (Button1Mask << (button - 1)) : 0;
}
}  // namespace

int MoveablePiece::turnflag = 0;
uint32_t MoveablePiece::start_time = 0;
double MoveablePiece::start_angle = 0.0;
Vec2 MoveablePiece::start(0, 0);
Vec2 MoveablePiece::poffset(0, 0);
double MoveablePiece::poffset_len = 2.0;

MoveablePiece::MoveablePiece() {}
MoveablePiece::~MoveablePiece() {}

void MoveablePiece::DispatchPress(XButtonEvent* ev) {
    if (ev->state & ControlMask) {
        if (mystack) mystack->Raise(this);
        FlipOver(Vec2(ev->x, ev->y));
        start_time = 0;
    } else {
        start_time = (uint32_t)ev->time;
    }
    start_angle = windir;

    // X reports the state before the press, so this button's own bit is not in it.
    if (ev->state & kAllButtons) {
        // Another button is already down: hand over the mode. A turn-over
        // has moved the tile; the grab vector follows it, so that the next
        // motion goes on from there instead of pulling the tile back.
        if (ev->state & ControlMask) poffset = start - winpos;
        turnflag = (ev->button == 1) ? -2 : 0;
    } else {
        if (mystack) mystack->Raise(this);
        start = Vec2(ev->x, ev->y);
        poffset = start - winpos;
        poffset_len = poffset.Norm();
        // A grab too close to the centre gives no usable lever.
        while (poffset_len < 2.0) {
            // Only the grab point shifts, the centre stays: an offset of (0, 0) becomes (1, 1),
            // length 1.41, then (2, 2), length 2.83.
            start += Vec2(1, 1);
            poffset = start - winpos;
            poffset_len = poffset.Norm();
        }
        // Button 1 gives -1, the pulling turn; 2 gives 0 and 3 gives 1, both straight moves; 4
        // gives 2, a turn on the spot.
        turnflag = (int)ev->button - 2;
        if (turnflag == 0) Move(start - poffset);
    }
    XDefineCursor(dpy, win, turnflag < 0 ? pull_cursor : move_cursor);
}

void MoveablePiece::DispatchMotion(XMotionEvent* ev) {
    Vec2 newpos(ev->x, ev->y);
    Vec2 new_offset = newpos - (start - poffset);
    // Returning before start is updated loses nothing: the next motion covers the skipped distance
    // too.
    if (std::fabs(new_offset.X()) + std::fabs(new_offset.Y()) < 2.0) return;

    switch (turnflag) {
        case -1: {
            new_offset = new_offset.Norm1() * poffset_len;
            double a1 = Vec2Zero.AngleRadial(poffset) * kDegPerRad;
            double a2 = Vec2Zero.AngleRadial(new_offset) * kDegPerRad;
            poffset = new_offset;
            MoveTurn(newpos - poffset, windir - a1 + a2);
            break;
        }
        case -2:
        case 2: {
            double a1 = Vec2Zero.AngleRadial(poffset) * kDegPerRad;
            double a2 = Vec2Zero.AngleRadial(new_offset) * kDegPerRad;
            poffset = new_offset;
            // newpos - poffset equals the old start - poffset here, so the centre stays put and
            // only the angle changes.
            MoveTurn(newpos - poffset, windir - a1 + a2);
            break;
        }
        default:
            Move(newpos - poffset);
            break;
    }
    start = newpos;
}

void MoveablePiece::DispatchRelease(XButtonEvent* ev) {
    // Unsigned subtraction survives the wrap of server time: 0xFFFFFFF0 to 0x20 is 48 ms, a click.
    const bool click = (uint32_t)((uint32_t)ev->time - start_time) <= 149;
    const unsigned int button = ev->button;

    if (button == 2 || (button != 1 && (ev->state & Button1Mask))) {
        if (click && button == 2 && (ev->state & ~(unsigned int)Button2Mask) == 0) {
            FlipOver(Vec2(ev->x, ev->y));
        } else if (ev->state & Button1Mask) {
            turnflag = -1;
        }
    } else {
        if (click) {
            // Counted from the direction at the press, so a turn dragged during the click does not
            // add up: 30 becomes 120.
            if (button == 1) TurnOver(start_angle + 90);
            else if (button == 3) TurnOver(start_angle - 90);
        }
        turnflag = 0;
    }

    // On release the state still contains the released button, so it is masked out.
    if ((ev->state & kAllButtons & ~button_mask(button)) == 0) {
        XDefineCursor(dpy, win, idle_cursor);
        XFlush(dpy);
        if (::p && ::p->CheckForJoin(static_cast<Piece*>(this), 0)) return;  // this tile is gone
        AdjustDirection();
    } else {
        XDefineCursor(dpy, win, turnflag != 0 ? pull_cursor : move_cursor);
    }
}
