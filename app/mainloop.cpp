// The program's spine: start-up, the main loop that rebuilds the screen and
// applies one key per pass, and the shutdown routine.
#include "app/mainloop.h"

#include <cstdio>
#include <cstring>

#include "app/commands.h"
#include "app/devpanel.h"
#include "app/diskpanel.h"
#include "app/mainscreen.h"
#include "app/musicview.h"
#include "app/playorder.h"
#include "app/settings.h"
#include "devicelink/progress.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/mouse.h"
#include "platform/process.h"
#include "session/detect.h"
#include "session/devlist.h"
#include "session/session.h"
#include "ui/keys.h"
#include "ui/msgbox.h"
#include "ui/progress.h"
#include "ui/screen.h"

namespace {

constexpr int WHEEL_ROWS = 3;

// The focused panel's cursor and row count.
int &cursor() {
  return inuse == -1 ? selec : hd_selec;
}
int rows() {
  return inuse == -1 ? dev_rows() : hd_rows();
}

void hold(int &c) {
  int last = rows() - 1;
  if (c > last) c = last;
  if (c < 0) c = 0;
}

void cursor_up() {
  if (cursor() > 0) cursor()--;
}
void cursor_down() {
  if (cursor() < rows() - 1) cursor()++;
}
void cursor_home() {
  cursor() = 0;
}
void cursor_end() {
  cursor() = rows() - 1;
  hold(cursor());
}
void page_up() {
  cursor() -= panel_rows();
  hold(cursor());
}
void page_down() {
  cursor() += panel_rows();
  hold(cursor());
}

void mark_rio() {
  int &c = cursor();
  if (c < 0 || c >= dev_rows()) return;
  choosen[c] = static_cast<signed char>(-choosen[c]);
  cursor_down();
}

void mark_hd() {
  int &c = cursor();
  if (c < 0 || c >= hd_rows()) return;
  if (hd_markable(c)) hd_choosen[c] = static_cast<signed char>(-hd_choosen[c]);
  cursor_down();
}

void enter_dir() {
  if (hd_selec < 0 || hd_selec >= hd_rows() || dir[hd_selec] == 0) return;
  setpage(0);
  // changedir rebuilds the table its argument would point into.
  char target[HD_NAME_MAX + 1];
  snprintf(target, sizeof target, "%s", hd_name[hd_selec]);
  changedir(target);
}

void switch_focus() {
  inuse = static_cast<signed char>(-inuse);
}

void refresh_both() {
  setpage(0);
  refresh_all(0);
}

void quit() {
  setpage(0);
  if (GUI_box_yes_no("Do you really want to quit ZUNA ?")) dos::exit(0);
}

struct KeyBinding {
  signed char key;
  void (*on_rio)();  // device panel focused
  void (*on_hd)();   // disk panel focused
  // Whether the keys typed after it stay for the next passes: those that
  // move the cursor, mark or switch panel all count, in order; after any
  // other the rest is dropped, so that a key typed before a question never
  // answers it.
  bool keeps_typed = false;
};

const KeyBinding key_map[] = {
    {K_UP, cursor_up, cursor_up, true},
    {K_DOWN, cursor_down, cursor_down, true},
    {K_HOME, cursor_home, cursor_home, true},
    {K_END, cursor_end, cursor_end, true},
    {K_PAGE_UP, page_up, page_up, true},
    {K_PAGE_DOWN, page_down, page_down, true},
    {K_SPACE, mark_rio, mark_hd, true},
    {K_INSERT, mark_rio, mark_hd, true},
    {K_ENTER, nullptr, enter_dir},
    {K_LEFT, switch_focus, switch_focus, true},
    {K_RIGHT, switch_focus, switch_focus, true},
    {K_TAB, switch_focus, switch_focus, true},
    {K_STAR, F_select_all, F_select_all, true},
    {K_SLASH, F_unselect_all, F_unselect_all, true},
    {K_F1, draw_help, draw_help},
    {K_F2, F_fill_rio, F_change_disk},
    {K_F3, F_pick_file, nullptr},
    {K_F4, F_music_view, F_music_view},
    {K_F5, F_copy_to_disk, F_copy_to_rio},
    {K_F6, F_reverse_link_mode, F_reverse_link_mode},
    {K_F7, refresh_both, refresh_both},
    {K_F8, F_delete_on_rio, F_delete_on_hd},
    {K_F9, F_rio_reset, nullptr},
    {K_F10, quit, quit},
    {K_ESCAPE, quit, quit},
};
// Whether the keys typed after `key` stay.
bool keeps_typed(signed char key) {
  for (const KeyBinding &b : key_map)
    if (b.key == key) return b.keeps_typed;
  return false;
}
}  // namespace

void apply_key(signed char key) {
  if (key == 0) return;
  if (picked_key(key)) return;
  for (const KeyBinding &b : key_map) {
    if (b.key != key) continue;
    void (*action)() = inuse == -1 ? b.on_rio : b.on_hd;
    if (action) action();
    return;
  }
}

void apply_mouse(const MouseEvent &e) {
  if (picked >= 0) return;  // a carried file moves by the keys only
  if (e.kind == MOUSE_WHEEL_UP || e.kind == MOUSE_WHEEL_DOWN) {
    for (int i = 0; i < WHEEL_ROWS; i++) e.kind == MOUSE_WHEEL_UP ? cursor_up() : cursor_down();
    return;
  }
  int row;
  int side = panel_at(e.x, e.y, &row);
  if (side == 0) return;
  inuse = static_cast<signed char>(side);
  if (row < 0 || row >= rows()) return;
  cursor() = row;
  if (e.kind == MOUSE_DOUBLE && side == 1) enter_dir();
}

void zuna_startup() {
  setbuf(stdout, nullptr);
  bios_set_video_mode3();
  dos::getwd(sv_dir, sizeof sv_dir);
  sv_drive = static_cast<signed char>(dos::getdisk());
  dos::atexit(end);
  // The link repaints the progress window before each block it moves.
  set_progress_hook(refresh_indic);
  // A new window size shows the screen on display at once, in a copy too.
  console_on_resize(repaint_screen);
  cursor_off();
  dos::clock();
  // Each picture is shown as soon as it is drawn; the loop sleeps until
  // input or the next moment its picture changes by itself.
  vga_retrace_sleeps(false);
  screen_start(current_clock().now_ns());
  draw_background();
  // The settings file's lines that could not be used, before the player is looked for.
  for (const std::string &p : settings_problems()) GUI_box_ok("%s", p.c_str());
  change_link_mode(setting(SETTING_LINK) == LINK_UHS ? 1 : -1);
  detect_until_found();
  get_diskfiles();
  inuse = 1;
}

void zuna_paint_pass() {
  freeze();
  screen_time(current_clock().now_ns());
  draw_background();
  aff_rio_files();
  aff_hd_files();
}

void zuna_loop_pass() {
  zuna_paint_pass();
  signed char key = 0;
  if (kbhit()) {
    int c = getch();
    // A code above 127 would alias another key in the signed key value (a
    // CP437 character reading as a cursor key); none is bound, so it is dropped.
    if (c == 0) c = -getch();
    if (c > -128 && c < 128) key = static_cast<signed char>(c);
  }
  if (!keeps_typed(key)) flush_keys();
  apply_key(key);
  MouseEvent e;
  bool clicked = false;
  while (mouse_get(&e)) {
    apply_mouse(e);
    clicked = true;
  }
  setpage(0);
  // What a key or a click changed is drawn by the next pass, at once; else
  // nothing changes until input comes or the title or a long name moves on.
  if (key == 0 && !clicked) console_idle();
}

void zuna_main() {
  zuna_startup();
  for (;;) zuna_loop_pass();
}

void end() {
  bios_set_video_mode3();
  cursor_on();
  dos::setdisk(sv_drive);
  dos::chdir(sv_dir);
  console_restore();
  printf("%s\n", title);
  printf("Thanks for using Zuna. Bye !\n");
  fflush(stdout);
}
