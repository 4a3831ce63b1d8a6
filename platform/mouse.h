// The mouse, as a DOS program saw it through its mouse driver: events at a
// text cell, taken by the program when it looks, and click zones that turn a
// click on a box's button into the key the button names.
//
// The terminal backend reports the events (when the terminal reports the
// mouse at all); cells are those of the picture, 1-based, whatever part of it
// the terminal shows.
#pragma once

enum MouseKind {
  MOUSE_CLICK = 1,       // left button clicked
  MOUSE_DOUBLE = 2,      // left button double-clicked
  MOUSE_WHEEL_UP = 3,    // wheel turned away from the user
  MOUSE_WHEEL_DOWN = 4,  // wheel turned towards the user
};

struct MouseEvent {
  int kind;  // MouseKind
  int x, y;  // cell, 1-based
};

/// Backend side: an event at cell (x, y). While click zones are set, a click
/// or double click in one puts that zone's key into the BIOS keyboard buffer
/// and every other event is dropped (a box is waiting for its answer);
/// otherwise the event waits for mouse_get (the 16 newest are kept).
void mouse_put(int kind, int x, int y);
/// The oldest waiting event: 1, else 0.
int mouse_get(MouseEvent *e);
/// Number of events waiting for mouse_get.
int mouse_waiting();
/// Drops every waiting event.
void mouse_flush();
/// A click on row `y`, columns `x0`..`x1`, stands for the key (`scan`, `ch`)
/// until mouse_clear_zones().
void mouse_add_zone(int y, int x0, int x1, unsigned char scan, unsigned char ch);
void mouse_clear_zones();
/// Number of click zones set.
int mouse_zones();
/// No events, no zones (power-on state).
void mouse_reset();
