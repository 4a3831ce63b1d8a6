// The common key sequences and the grammar of an escape sequence.
#include "platform/keyseq.h"

#include <cstdarg>
#include <cstdio>

namespace {

constexpr unsigned char SCAN_F1 = 0x3B, SCAN_F6 = 0x40, SCAN_F10 = 0x44, SCAN_F11 = 0x85,
                        SCAN_F12 = 0x86;
constexpr unsigned char SCAN_HOME = 0x47, SCAN_UP = 0x48, SCAN_PGUP = 0x49, SCAN_LEFT = 0x4B,
                        SCAN_RIGHT = 0x4D, SCAN_END = 0x4F, SCAN_DOWN = 0x50, SCAN_PGDN = 0x51,
                        SCAN_INS = 0x52, SCAN_DEL = 0x53;

// The cursor keys by the final letter of their CSI and SS3 forms.
const struct {
  char final;
  unsigned char scan;
} g_letters[] = {
    {'A', SCAN_UP},   {'B', SCAN_DOWN}, {'C', SCAN_RIGHT},
    {'D', SCAN_LEFT}, {'H', SCAN_HOME}, {'F', SCAN_END},
};

// The editing keys by the number of their "\e[N~" form (1, 4: VT220 and
// the Linux console; 7, 8: rxvt).
const struct {
  int number;
  unsigned char scan;
} g_numbers[] = {
    {1, SCAN_HOME}, {2, SCAN_INS},  {3, SCAN_DEL},  {4, SCAN_END},
    {5, SCAN_PGUP}, {6, SCAN_PGDN}, {7, SCAN_HOME}, {8, SCAN_END},
};

// Room for every form below: 6 letters x 9, 4 rxvt letters x 2, 8 numbers
// x 11, 21 function key forms.
constexpr int MAX_SEQUENCES = 6 * 9 + 4 * 2 + 8 * 11 + 21;

KeySequence g_table[MAX_SEQUENCES];
int g_count = 0;

void add(unsigned char scan, const char *format, ...) __attribute__((format(printf, 2, 3)));
void add(unsigned char scan, const char *format, ...) {
  if (g_count >= MAX_SEQUENCES) return;
  KeySequence &k = g_table[g_count];
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(k.bytes, sizeof k.bytes, format, ap);
  va_end(ap);
  if (n <= 0 || n >= static_cast<int>(sizeof k.bytes)) return;
  k.scan = scan;
  g_count++;
}

void build() {
  // Modifier parameters 2..8: Shift, Alt, Ctrl and their combinations.
  for (const auto &l : g_letters) {
    add(l.scan, "\x1b[%c", l.final);
    add(l.scan, "\x1bO%c", l.final);
    for (int m = 2; m <= 8; m++) add(l.scan, "\x1b[1;%d%c", m, l.final);
  }
  // rxvt's Shift and Ctrl arrows.
  for (int i = 0; i < 4; i++) {
    add(g_letters[i].scan, "\x1b[%c", g_letters[i].final + ('a' - 'A'));
    add(g_letters[i].scan, "\x1bO%c", g_letters[i].final + ('a' - 'A'));
  }
  for (const auto &n : g_numbers) {
    add(n.scan, "\x1b[%d~", n.number);
    for (int m = 2; m <= 8; m++) add(n.scan, "\x1b[%d;%d~", n.number, m);
    // rxvt: Shift, Ctrl, Ctrl+Shift.
    add(n.scan, "\x1b[%d$", n.number);
    add(n.scan, "\x1b[%d^", n.number);
    add(n.scan, "\x1b[%d@", n.number);
  }
  for (int i = 0; i < 4; i++) add(static_cast<unsigned char>(SCAN_F1 + i), "\x1bO%c", 'P' + i);
  for (int i = 0; i < 5; i++) {
    add(static_cast<unsigned char>(SCAN_F1 + i), "\x1b[%d~", 11 + i);
    add(static_cast<unsigned char>(SCAN_F1 + i), "\x1b[[%c", 'A' + i);  // the Linux console
  }
  for (int i = 0; i < 5; i++) add(static_cast<unsigned char>(SCAN_F6 + i), "\x1b[%d~", 17 + i);
  add(SCAN_F11, "\x1b[23~");
  add(SCAN_F12, "\x1b[24~");
}

}  // namespace

const KeySequence *common_key_sequences(int *count) {
  if (g_count == 0) build();
  *count = g_count;
  return g_table;
}

unsigned char esc_digit_scan(int ch) {
  if (ch == '0') return SCAN_F10;
  if (ch >= '1' && ch <= '9') return static_cast<unsigned char>(SCAN_F1 + (ch - '1'));
  return 0;
}

EscTail::Step EscTail::feed(int ch) {
  // No key's sequence is this long: whatever it is ends here.
  constexpr size_t MAX_LEN = 32;
  len_++;
  if (ch < 0x20 || ch > 0x7E) return OUT;
  if (len_ >= MAX_LEN) return DONE;
  if (kind_ == '[') {
    if (len_ == 1 && ch == '[') {
      linux_ = true;
      return MORE;
    }
    if (linux_) return DONE;
    if (ch >= 0x30 && ch <= 0x3F) return MORE;  // parameters
    // rxvt's Shift forms end in '$', elsewhere an intermediate byte.
    if (ch == '$' && len_ > 1) return DONE;
    if (ch < 0x30) return MORE;  // intermediates
    return DONE;                 // the final byte
  }
  if (ch >= 0x30 && ch <= 0x3F) return MORE;
  return ch >= 0x40 ? DONE : OUT;
}
