// The terminal backend on a pseudo-terminal under several terminal types:
// what a terminal sends comes out as the BIOS keys the program reads, and
// every cell the program changes reaches the screen.
#include "platform/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/keyseq.h"
#include "platform/test_support.h"

// curses keeps the terminal descriptions' parsed strings (a tsearch tree)
// for the life of the process, and LeakSanitizer counts them as lost.
extern "C" const char *__lsan_default_suppressions() {
  return "leak:tsearch\n";
}

namespace {

constexpr int ESC = 27, ENTER = 13;
constexpr int F1 = -59, F2 = -60, F4 = -62, F5 = -63, F6 = -64, F10 = -68, HOME = -71, UP = -72,
              PGUP = -73, LEFT = -75, RIGHT = -77, END = -79, DOWN = -80, PGDN = -81, INS = -82,
              DEL = -83;

// A pseudo-terminal (80x25 unless given) with the terminal backend on its far end.
class PtyTerminal {
 public:
  explicit PtyTerminal(const char *term, int cols = 80, int rows = 25) {
    const char *old = getenv("TERM");
    had_term_ = old != nullptr;
    if (old) old_term_ = old;
    setenv("TERM", term, 1);
    winsize ws = {};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) return;
    fcntl(master_, F_SETFL, O_NONBLOCK);
    io_ = fdopen(slave_, "r+");
    char why[256];
    terminal_set_esc_delay(0);  // every test writes its input whole
    started_ = io_ && terminal_start_on(io_, io_, why, sizeof why);
    if (!started_) why_ = why;
    drain();
  }
  ~PtyTerminal() {
    if (started_) terminal_stop();
    console_set_backend(nullptr);
    terminal_set_esc_delay(25);
    if (io_)
      fclose(io_);
    else if (slave_ >= 0)
      close(slave_);
    if (master_ >= 0) close(master_);
    if (had_term_)
      setenv("TERM", old_term_.c_str(), 1);
    else
      unsetenv("TERM");
  }
  // Writes `bytes` as one piece; it reaches the terminal's side as one.
  bool type(const std::string &bytes) {
    if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      return false;
    pollfd p = {slave_, POLLIN, 0};
    if (!bytes.empty()) poll(&p, 1, 5000);
    return true;
  }
  bool started() const { return started_; }
  // Shows the page; what it draws is read and thrown away.
  void show() {
    console_present();
    drain();
  }
  const std::string &why() const { return why_; }

  // Writes `bytes` as one read's worth and returns the keys they make, as
  // the key loops read them (minus the scan code for an extended key).
  std::vector<int> keys(const std::string &bytes) {
    std::vector<int> out;
    if (!type(bytes)) return out;
    while (kbhit()) {
      int c = getch();
      out.push_back(c == 0 ? -getch() : c);
      drain();
    }
    drain();
    return out;
  }

 private:
  // What the program draws is read and thrown away, so that it never blocks.
  void drain() {
    char buf[4096];
    while (read(master_, buf, sizeof buf) > 0) {
    }
  }
  int master_ = -1, slave_ = -1;
  FILE *io_ = nullptr;
  bool started_ = false, had_term_ = false;
  std::string old_term_, why_;
};

class TerminalKeysTest : public ::testing::Test {
 protected:
  ScopedFakeClock clock_;
  ScopedHeadless screen_;
};

const char *const kTerms[] = {"xterm", "xterm-mono", "vt100",         "vt220",
                              "linux", "screen",     "tmux-256color", "rxvt-unicode"};

TEST_F(TerminalKeysTest, CommonSequencesAreTheirKeysUnderEveryTerminalType) {
  const struct {
    const char *bytes;
    std::vector<int> keys;
  } cases[] = {
      // Function keys: SS3, VT220/xterm, rxvt and the Linux console forms.
      {"\x1bOP", {F1}},
      {"\x1b[11~", {F1}},
      {"\x1b[[A", {F1}},
      {"\x1bOQ", {F2}},
      {"\x1b[14~", {F4}},
      {"\x1b[15~", {F5}},
      {"\x1b[[E", {F5}},
      {"\x1b[17~", {F6}},
      {"\x1b[21~", {F10}},
      // Cursor keys, plain and with Shift, Alt, Ctrl.
      {"\x1b[A", {UP}},
      {"\x1bOA", {UP}},
      {"\x1b[1;2A", {UP}},
      {"\x1b[1;5B", {DOWN}},
      {"\x1b[1;3C", {RIGHT}},
      {"\x1bOD", {LEFT}},
      {"\x1b[a", {UP}},    // rxvt Shift+Up
      {"\x1bOb", {DOWN}},  // rxvt Ctrl+Down
      {"\x1b[H", {HOME}},
      {"\x1bOH", {HOME}},
      {"\x1b[1~", {HOME}},
      {"\x1b[7~", {HOME}},
      {"\x1b[1;5H", {HOME}},
      {"\x1b[F", {END}},
      {"\x1bOF", {END}},
      {"\x1b[4~", {END}},
      {"\x1b[8~", {END}},
      {"\x1b[2~", {INS}},
      {"\x1b[2$", {INS}},  // rxvt Shift+Ins
      {"\x1b[3~", {DEL}},
      {"\x1b[5~", {PGUP}},
      {"\x1b[5;5~", {PGUP}},
      {"\x1b[5^", {PGUP}},  // rxvt Ctrl+PgUp
      {"\x1b[6~", {PGDN}},
      {"\x1b[6@", {PGDN}},
      // Keys with no use here, modified function keys and sequences no key
      // sends are dropped whole: never Esc, nor their characters.
      {"\x1b[23~", {}},
      {"\x1b[24~", {}},
      {"\x1b[15;2~", {}},
      {"\x1b[1;5P", {}},
      {"\x1b[200~", {}},
      {"\x1b[?1;2c", {}},
      {"\x1b[[Z", {}},
      {"\x1bOz", {}},
      {"\x1b[99;99~x", {'x'}},
      {"\x1b[15~\x1b[15~", {F5, F5}},
      // Esc alone is Esc; Esc and a digit with nothing after them F1..F10.
      {"\x1b", {ESC}},
      {"\x1b\x1b", {ESC}},
      {"\x1b"
       "1",
       {F1}},
      {"\x1b"
       "5",
       {F5}},
      {"\x1b"
       "0",
       {F10}},
      {"\x1b"
       "5x",
       {'x'}},
      // Alt and a key: the key; Alt and a character: nothing.
      {"\x1b\x1b[A", {UP}},
      {"\x1bx", {}},
      {"a\r", {'a', ENTER}},
  };
  for (const char *term : kTerms) {
    SCOPED_TRACE(term);
    PtyTerminal t(term);
    ASSERT_TRUE(t.started()) << t.why();
    for (const auto &c : cases) {
      std::string shown;
      for (const char *p = c.bytes; *p; p++)
        shown += *p == 27 ? std::string("\\e") : std::string(1, *p);
      EXPECT_EQ(c.keys, t.keys(c.bytes)) << shown;
    }
  }
}

TEST_F(TerminalKeysTest, EveryKeyOfOneReadComesOutInOrder) {
  for (const char *term : {"xterm", "vt100"}) {
    SCOPED_TRACE(term);
    PtyTerminal t(term);
    ASSERT_TRUE(t.started()) << t.why();
    // Far more than the BIOS buffer holds, as a held key over ssh arrives.
    std::string bytes;
    std::vector<int> want;
    for (int i = 0; i < 40; i++) {
      bytes += i % 5 == 4 ? " " : "\x1b[B";
      want.push_back(i % 5 == 4 ? ' ' : DOWN);
    }
    EXPECT_EQ(want, t.keys(bytes));
  }
}

TEST_F(TerminalKeysTest, AFlushDropsEverythingTypedHoweverMuch) {
  PtyTerminal t("xterm");
  ASSERT_TRUE(t.started()) << t.why();
  std::string bytes;
  for (int i = 0; i < 40; i++) bytes += "\x1b[B";
  t.type(bytes + "y");
  bios_flush_keyboard();
  EXPECT_EQ(std::vector<int>{'n'}, t.keys("n"));
}

// Whether curses holds the terminal's rows as page 0 shows them, for cells of
// ASCII text: the picture row `r` on the terminal's row `r`, or one up below
// the row `dropped` (1-based) a 24-row terminal leaves out. The looks are
// learnt per colour byte: one byte, one look; two bytes, two looks.
::testing::AssertionResult terminal_shows_page(int dropped = 0) {
  std::vector<uint32_t> chars((size_t)text_cols());
  std::vector<unsigned long> looks((size_t)text_cols());
  std::vector<long> look_of(256, -1);
  for (int r = 0; r < text_rows(); r++) {
    if (dropped != 0 && r == dropped - 1) continue;
    const int at = dropped != 0 && r > dropped - 1 ? r - 1 : r;
    terminal_shown_row(at, chars.data(), looks.data(), text_cols());
    for (int c = 0; c < text_cols(); c++) {
      const unsigned char ch = vtxt[(r * text_cols() + c) * 2],
                          a = vtxt[(r * text_cols() + c) * 2 + 1];
      if (chars[(size_t)c] != ch)
        return ::testing::AssertionFailure() << "row " << r << " column " << c << " shows "
                                             << chars[(size_t)c] << ", not '" << ch << "'";
      if (look_of[a] < 0) {
        for (int b = 0; b < 256; b++)
          if (look_of[b] == (long)looks[(size_t)c])
            return ::testing::AssertionFailure()
                   << "colours " << a << " and " << b << " look alike";
        look_of[a] = (long)looks[(size_t)c];
      }
      if (look_of[a] != (long)looks[(size_t)c])
        return ::testing::AssertionFailure()
               << "row " << r << " column " << c << " has the look of other colours";
    }
  }
  return ::testing::AssertionSuccess();
}

// Page 0 filled with letters in white on blue.
void fill_page() {
  for (int i = 0; i < text_cols() * text_rows(); i++) {
    vtxt[i * 2] = static_cast<unsigned char>('a' + i % 26);
    vtxt[i * 2 + 1] = 0x1F;
  }
}

// Only the cells that change are drawn and sent: a change anywhere, in any
// number of rows, must still reach the screen, and nothing else may move.
TEST_F(TerminalKeysTest, EveryChangedCellReachesTheScreen) {
  struct Change {
    const char *what;
    int row, col, cells;  // 0-based; the last row or column where negative
    unsigned char ch, attr;
  };
  const Change changes[] = {
      {"top-left cell", 0, 0, 1, 'X', 0x1F},
      {"last cell of the first row", 0, -1, 1, 'X', 0x1F},
      {"bottom-right cell", -1, -1, 1, 'X', 0x1F},
      {"first cell of the last row", -1, 0, 1, 'X', 0x1F},
      {"a run in the middle of a row", 12, 30, 25, 'Y', 0x2F},
      {"colours alone", 12, 31, 3, 'Y', 0x4E},
      {"a whole row", 7, 0, 0, 'Z', 0x1F},
      {"back as it was", 7, 0, 0, 'a', 0x1F},
  };
  for (const char *term : {"xterm-256color", "vt100"}) {
    for (int size : {0, 1}) {
      const int cols = size ? 132 : 80, rows = size ? 43 : 25;
      SCOPED_TRACE(std::string(term) + (size ? " 132x43" : " 80x25"));
      PtyTerminal t(term, cols, rows);
      ASSERT_TRUE(t.started()) << t.why();
      ASSERT_EQ(cols, text_cols());
      fill_page();
      t.show();
      ASSERT_TRUE(terminal_shows_page());
      for (const Change &c : changes) {
        SCOPED_TRACE(c.what);
        const int row = c.row < 0 ? rows - 1 : c.row, col = c.col < 0 ? cols - 1 : c.col;
        const int cells = c.cells ? c.cells : cols;
        for (int i = 0; i < cells; i++) {
          vtxt[(row * cols + col + i) * 2] = c.ch;
          vtxt[(row * cols + col + i) * 2 + 1] = c.attr;
        }
        t.show();
        EXPECT_TRUE(terminal_shows_page());
      }
      // Two rows far apart in one showing, one cell each.
      vtxt[(2 * cols + 5) * 2] = 'Q';
      vtxt[((rows - 3) * cols + cols - 6) * 2] = 'Q';
      t.show();
      EXPECT_TRUE(terminal_shows_page());
    }
  }
}

// A 24-row terminal leaves the rule above the footer out: a change below it
// shows one row up, one on it nowhere.
TEST_F(TerminalKeysTest, AChangeBelowTheRowLeftOutShowsOneRowUp) {
  PtyTerminal t("xterm", 80, 24);
  ASSERT_TRUE(t.started()) << t.why();
  fill_page();
  for (int c = 0; c < 80; c++) vtxt[(22 * 80 + c) * 2] = 0xC4;  // a rule: the row left out
  t.show();
  ASSERT_TRUE(terminal_shows_page(23));
  vtxt[(24 * 80 + 40) * 2] = 'X';
  vtxt[(23 * 80) * 2] = 'X';
  vtxt[(22 * 80 + 10) * 2] = 0xCD;
  t.show();
  EXPECT_TRUE(terminal_shows_page(23));
}

// A row with a character of two cells is drawn whole: overwriting the right
// half leaves the left one as its byte, and plain text over it all clears it.
TEST_F(TerminalKeysTest, AWideCharacterWhoseHalfIsOverwrittenLeavesNothingBehind) {
  ScopedEnv utf8("LC_ALL", "C.UTF-8");
  // The backend takes its locale from the environment; the process's own is
  // put back afterwards.
  struct Locale {
    std::string was = setlocale(LC_ALL, nullptr);
    ~Locale() { setlocale(LC_ALL, was.c_str()); }
  } locale;
  PtyTerminal t("xterm-256color");
  ASSERT_TRUE(t.started()) << t.why();
  if (!console_unicode()) GTEST_SKIP() << "no UTF-8 locale";
  fill_page();
  t.show();
  std::vector<uint32_t> chars(80);
  std::vector<unsigned long> looks(80);
  gotoxy(10, 5);
  cput_unicode(0x65E5);
  t.show();
  terminal_shown_row(4, chars.data(), looks.data(), 80);
  EXPECT_EQ(0x65E5u, chars[9]);
  gotoxy(11, 5);
  cputs("x");
  t.show();
  terminal_shown_row(4, chars.data(), looks.data(), 80);
  EXPECT_EQ(uint32_t{'?'}, chars[9]);
  EXPECT_EQ(uint32_t{'x'}, chars[10]);
  gotoxy(1, 5);
  cputs(std::string(80, 'w').c_str());
  t.show();
  EXPECT_TRUE(terminal_shows_page());
}

TEST(KeySequenceTableTest, EveryEntryIsAnEscapeSequenceThatEndsWhereItsGrammarSays) {
  int count = 0;
  const KeySequence *table = common_key_sequences(&count);
  ASSERT_GT(count, 0);
  for (int i = 0; i < count; i++) {
    const std::string s = table[i].bytes;
    SCOPED_TRACE(s.substr(1));
    ASSERT_GE(s.size(), 3u);
    ASSERT_EQ('\x1b', s[0]);
    ASSERT_TRUE(EscTail::begins(s[1]));
    EscTail tail(s[1]);
    for (size_t j = 2; j + 1 < s.size(); j++) EXPECT_EQ(EscTail::MORE, tail.feed(s[j]));
    EXPECT_EQ(EscTail::DONE, tail.feed(s.back()));
  }
}

}  // namespace
