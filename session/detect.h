// Finding the player on the three standard parallel port bases.
#pragma once

/// 1 when the player answered on 0x378, 0x3BC or 0x278 (tried in that order).
char get_rio_add();
/// Start-up detection: get_rio_add() repeated while the user answers Yes to
/// the retry question; No ends the program with exit status 1.
void detect_until_found();
