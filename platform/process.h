// Ending the process: exit handlers, and a hook so that tests can watch an
// exit without losing the test process.
#pragma once

#include <atomic>

namespace dos {

/// Registers `f` to run at dos::exit (last registered first). Registering the
/// same function twice keeps one entry. Returns 0.
int atexit(void (*f)());
/// Runs the registered handlers, then ends the process with `code`, or, when
/// tests asked for it, throws ProgramExit{code} instead.
[[noreturn]] void exit(int code);

}  // namespace dos

/// Gives each of the standard descriptors 0, 1 and 2 that is closed
/// /dev/null, so that no file opened later (the player's image, a PC file)
/// takes its number and receives the program's messages. Called first in main.
void open_missing_std_fds();

/// Blocks of 64 KB and more (the tables of a listing) are mapped on their
/// own and go back to the system when freed: a listing of 100,000 entries
/// leaves only its rows resident, not the scratch it was built in. Called
/// first in main.
void return_big_blocks_to_system();

/// Thrown by dos::exit while throw_on_exit(true) is in force.
struct ProgramExit {
  int code;
};

/// Tests: make dos::exit throw ProgramExit after running the handlers.
void throw_on_exit(bool on);

/// Set by the SIGTERM, SIGHUP, SIGINT, SIGQUIT and SIGPIPE handlers; the console's key polling
/// sees it and ends the program through dos::exit(128 + signal).
extern volatile int g_signal_pending;
/// Installs those handlers (no SA_RESTART) and crash-signal handlers that
/// restore the terminal before the process dies.
void install_signal_handlers();
/// Ends the program through dos::exit when a signal is pending; called from
/// the places that wait. While signals are deferred it leaves them pending.
void check_signals();
/// Defers the end signals: instead of ending the program at the next wait,
/// a pending one asks the transfer in progress to stop at its next block
/// boundary (signal_stop_pending), and the caller ends the program after.
/// Returns the setting it replaces, so that deferrals nest.
bool defer_signals(bool on);
/// The pending end signal while signals are deferred, else 0.
int signal_stop_pending();
/// `flag` (null: none) is set to 1 by the end-signal handler as well, so that
/// work on other threads (conversions) stops at once, not at the transfer's
/// next block boundary. The caller clears it before `flag` goes away.
void set_signal_flag(std::atomic<int> *flag);
/// Asks the transfer in progress to stop at its next block boundary as a
/// deferred end signal does, without ending the program (Esc in the progress
/// window); false withdraws the request.
void ask_transfer_stop(bool on);
/// 1 while such a stop is asked.
int transfer_stop_asked();
/// Ends the program through dos::exit when a signal is pending, deferred or
/// not: called where the program waits for a key, as no transfer is then in
/// progress.
void end_on_signal();
/// The line (without its newline) that an end by signal writes on stderr once
/// the terminal is restored, formatted like printf; a null format: none.
void set_signal_note(const char *format, ...) __attribute__((format(printf, 1, 2)));
/// That line, "" when there is none.
const char *signal_note();
/// The program's name as its messages begin ("zuna", "zuna-emu").
void set_program_name(const char *name);
const char *program_name();
