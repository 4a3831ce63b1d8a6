// The device session: the one link object, the WUBO_ functions through which
// the file manager uses it, and the two link modes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CRio;
struct UploadSource;

/// The one link object, created before main and never freed.
extern CRio *cRio;
/// The link mode in use: -1 normal, 1 UHS (Ultra High Speed).
extern signed char link_mode;

/// The yes/no questions asked through the session, each by its identifier,
/// so that a way of asking answers them without reading their texts.
enum Question {
  QUESTION_RESTORE_KEPT,      // store the directory kept on this PC again
  QUESTION_LOOK_FOR_FILES,    // read the blocks of a damaged player for its files
  QUESTION_STORE_FOUND,       // store a new directory naming the files found
  QUESTION_DELETE_OLD_FIRST,  // delete the old file before its replacement goes up
};
/// A way to ask the user a yes/no question: non-zero for yes.
using QuestionHook = int (*)(Question which, const char *question);
/// Makes `ask` the way the session asks its own questions (null: a yes/no
/// box on the screen, the default).
void set_question_hook(QuestionHook ask);
/// Asks `question` the way the session asks its own (see set_question_hook); non-zero for yes.
int WUBO_ask(Question which, const char *question);

/// Points the link object at the parallel port whose I/O base is `port`, with no port access.
void WUBO_open_port(int port);
/// The I/O base of the port the link object is pointed at; 0 before the first.
int WUBO_port();
/// Reads the player's directory into the device list: 1, or 0 with the reason
/// in last_error (a player reporting no memory is "Cannot find Rio."). When the
/// player's directory is damaged and a copy of it is kept on this PC, asks
/// whether to restore it first; with no copy kept, whether to look for the
/// files the player still holds (WUBO_salvage).
char WUBO_list_rio();
/// 1 when a player answers at the port with a directory, sound or damaged:
/// a player to initialise. Asks nothing and fills no device list; 0 with the
/// reason in last_error when no player answers (one reporting no memory is
/// "Cannot find Rio.").
char WUBO_rio_answers();
/// The device list's part of WUBO_list_rio: fills it from the link object's
/// directory as loaded. 1, or 0 with "Cannot find Rio." in last_error when the
/// directory reports no memory.
char fill_device_list();
/// Removes the entry named `filename` from the link object's directory and, when
/// `refresh_rio` is non-zero, stores the directory: 1, or 0 with the reason in last_error.
char WUBO_delete_file(char *filename, char refresh_rio);
/// Uploads the PC file at path `filename`, then stores the directory: 1 when
/// both succeed, else 0 with the reason in last_error. A failed upload leaves
/// the link object's directory as it was before it. A name the player holds
/// already is refused, unless `replace`: then the one store puts the new file
/// in the place of the player's first file of that name, so a failed transfer
/// never writes over the old one.
///
/// These functions, and every one that stores the directory, defer the end
/// signals (SIGTERM, SIGHUP, SIGINT) while they run: a signal stops an upload
/// or download at its next block boundary ("operation interrupted"), never
/// inside a directory store, and stays pending for the caller
/// (signal_stop_pending while the caller defers too, else the next wait ends
/// the program). A batch defers the signals itself around its files, sees the
/// pending one after each file and ends there.
char WUBO_put_file(char *filename, char replace = 0);
/// The same for a measured source (its name the player's, PcFileSource for a
/// PC file): uploads it and stores the directory, 1 or 0 as WUBO_put_file.
char WUBO_put_source(UploadSource &src, char replace = 0);
/// Downloads the player's file `filename` into the current directory: 1, or 0
/// with the reason in last_error. A download stopped by a signal removes its
/// incomplete PC file. With `into`, the PC file written is that path instead.
char WUBO_get_file(char *filename, const char *into = nullptr);
/// Erases the player by storing an empty directory: 1, or 0 with the reason in last_error.
char WUBO_reset_rio();
/// 1 when a file of `bytes` bytes fits the player's free blocks (and block
/// 0, while the directory has not claimed it), the blocks of the player's
/// file `without` counted free when it is not null; else 0.
char WUBO_fits(long long bytes, const char *without);
/// 1 when the link object's directory holds a file named exactly `filename`, else 0.
char WUBO_on_rio(char *filename);
/// The name under which the link object's directory holds `filename`: that
/// name itself, else the first one that differs from it in letter case only
/// (as the same-name question matches them), copied to `out` (at least 101
/// bytes). 1 when found, else 0 with `out` empty.
char WUBO_name_alike(const char *filename, char *out);
/// Reloads the link object's directory from the player, the device list left
/// as it is (offering a kept copy as WUBO_list_rio does): 1, or 0 with the
/// reason in last_error.
char WUBO_reload_dir();
/// Looks for the files the player still holds when its directory is lost:
/// reads every block with the progress window, says what it found and asks
/// (through the question hook) before storing a new directory that names them
/// RECOVERED-01.mp3, ...; never writes a data block. 1 when that directory was
/// stored and loaded, else 0 with the reason in last_error.
char WUBO_salvage();
/// Checks the link object's directory as a whole: its counts, usage table and
/// chains. 1, or 0 with the first fault in `why`.
char WUBO_check_dir(char *why, size_t n);
/// Reads every block of the file in directory row `row` (from 0) and checks
/// its checksums and chain links: the number of wrong blocks, named in
/// `report`, or -1 with the reason in last_error. With `bytes`, the file's
/// bytes as read are appended there.
int WUBO_check_file(int row, char *report, size_t n, std::vector<uint8_t> *bytes = nullptr);
/// On: every block written is read back and compared, and sent again when it
/// differs (within its attempts).
void WUBO_verify_writes(char on);
/// Stores the link object's directory on the player: 1, or 0 with the reason in last_error.
char WUBO_store_dir();
/// Sets the play order: entry i of the link object's directory becomes the
/// entry that was `order[i]`, blocks and chains untouched, and the directory is
/// stored. `order` lists each of the `n` entries once, n being the entry count.
/// 1, or 0 with the reason in last_error (a refused order changes nothing; a
/// failed store leaves the directory reordered in memory only: reload it).
char WUBO_order_files(const int *order, int n);
/// -1 selects normal mode, 1 UHS; other values change nothing.
void change_link_mode(char mode);
/// F6: switches to the other mode and says so.
void F_reverse_link_mode();
