// The mouse driver: a small queue of events and the click zones of a box.
#include "platform/mouse.h"

#include "platform/console.h"

namespace {

constexpr int QUEUE = 16;
constexpr int ZONES = 16;

struct Zone {
  int y, x0, x1;
  unsigned char scan, ch;
};

MouseEvent g_queue[QUEUE];
// The waiting events are the g_count slots from g_head on, wrapping at QUEUE.
int g_head = 0, g_count = 0;
Zone g_zones[ZONES];
int g_zone_count = 0;

}  // namespace

void mouse_put(int kind, int x, int y) {
  if (g_zone_count > 0) {
    if (kind != MOUSE_CLICK && kind != MOUSE_DOUBLE) return;
    // Zones are tried in the order added, so where two overlap the earlier one gives its key.
    for (int i = 0; i < g_zone_count; i++) {
      const Zone &z = g_zones[i];
      if (y == z.y && x >= z.x0 && x <= z.x1) {
        bios_put_key(z.scan, z.ch);
        return;
      }
    }
    return;
  }
  if (g_count == QUEUE) {  // the oldest gives way
    g_head = (g_head + 1) % QUEUE;
    g_count--;
  }
  // With g_head 14 and g_count 3, the event goes to slot 17 % 16 = 1.
  g_queue[(g_head + g_count) % QUEUE] = MouseEvent{kind, x, y};
  g_count++;
}

int mouse_get(MouseEvent *e) {
  // On an empty queue `*e` is left untouched.
  if (g_count == 0) return 0;
  *e = g_queue[g_head];
  g_head = (g_head + 1) % QUEUE;
  g_count--;
  return 1;
}

int mouse_waiting() {
  return g_count;
}

void mouse_flush() {
  g_head = g_count = 0;
}

void mouse_add_zone(int y, int x0, int x1, unsigned char scan, unsigned char ch) {
  if (g_zone_count == ZONES) return;
  g_zones[g_zone_count++] = Zone{y, x0, x1, scan, ch};
}

void mouse_clear_zones() {
  // Old entries stay in the array but are no longer searched, and later events go to the queue
  // again.
  g_zone_count = 0;
}

int mouse_zones() {
  return g_zone_count;
}

void mouse_reset() {
  mouse_flush();
  mouse_clear_zones();
}
