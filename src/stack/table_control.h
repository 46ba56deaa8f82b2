// The mouse on the empty table, where a press picks no tile: the wheel
// zooms about the pointer (away from you: in, towards you: out, in the
// steps of the zoom keys) and a drag with any other button pans the view
// with the pointer. The stack hands it such presses and it then holds the
// grab like a tile; it is no member of the stack and draws nothing.
#ifndef STACK_TABLE_CONTROL_H
#define STACK_TABLE_CONTROL_H

#include "stack/stack.h"

class TableControl : public Object {
public:
    explicit TableControl(ObjectStack* owner) : stack(owner) {}

    void ExposeRegion(int, int, int, int) override {}
    void DispatchPress(XButtonEvent* xbutton) override;
    void DispatchRelease(XButtonEvent*) override {}
    void DispatchMotion(XMotionEvent* xmotion) override;

private:
    void Redraw();

    ObjectStack* stack;
    int last_x = 0, last_y = 0;  // pointer position the view follows from
};

#endif
