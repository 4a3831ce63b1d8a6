// Finding the player on the three standard parallel port bases.
#pragma once

/// 1 when the player answered on 0x378, 0x3BC or 0x278 (tried in that order)
/// and its directory was listed (WUBO_list_rio); with `damaged_too`, when a
/// player answered at all, its directory sound or damaged (WUBO_rio_answers:
/// the player to initialise, no question asked).
char get_rio_add(bool damaged_too = false);
/// The first base where get_rio_add found a player whose directory is
/// damaged and was neither restored nor salvaged; 0 when none.
extern int damaged_rio_base;
/// Start-up detection: get_rio_add() repeated while the user answers Yes to
/// the retry question; No ends the program with exit status 1. A player
/// found with a damaged directory (not restored, not salvaged) is offered to
/// be initialised first; Yes erases it and detection ends there.
void detect_until_found();
