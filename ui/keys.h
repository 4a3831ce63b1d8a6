// The keys as the key loops see them: an ordinary key is its character code,
// an extended key (cursor keys, F1-F10) is minus its scan code, the second
// byte getch() gives after a 0. (Named K_, not KEY_: those are the
// terminal library's own names.)
#pragma once

constexpr signed char K_TAB = 9;
constexpr signed char K_ENTER = 13;
constexpr signed char K_ESCAPE = 27;
constexpr signed char K_SPACE = 32;
constexpr signed char K_STAR = 42;   // '*': mark every file
constexpr signed char K_SLASH = 47;  // '/': unmark every file

constexpr signed char K_F1 = -59;
constexpr signed char K_F2 = -60;
constexpr signed char K_F3 = -61;
constexpr signed char K_F4 = -62;
constexpr signed char K_F5 = -63;
constexpr signed char K_F6 = -64;
constexpr signed char K_F7 = -65;
constexpr signed char K_F8 = -66;
constexpr signed char K_F9 = -67;
constexpr signed char K_F10 = -68;
constexpr signed char K_HOME = -71;
constexpr signed char K_UP = -72;
constexpr signed char K_PAGE_UP = -73;
constexpr signed char K_LEFT = -75;
constexpr signed char K_RIGHT = -77;
constexpr signed char K_END = -79;
constexpr signed char K_DOWN = -80;
constexpr signed char K_PAGE_DOWN = -81;
constexpr signed char K_INSERT = -82;
