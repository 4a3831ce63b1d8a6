// The panels' music view (F4): rows that say what a file holds as music, and
// footers that add up play times. The disk panel shows each file's tags,
// play time and bit rate; the device panel, for a file the player's record
// knows (session/record.h), its tags and the exact play time and mean bit
// rate it was sent with, else its play time and bit rate from its property
// bytes (its first frame's header) and size.
//
// The disk panel's tags are read as its rows are shown, within a time budget
// per pass of the main loop, and kept by path, size and modification time:
// listing a folder reads no tag, a pass never waits on more than the budget,
// and the whole list's play time is counted a budget at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

/// 1 while the panel shows music rows, else 0 (the plain rows).
extern char rio_music;
extern char hd_music;

/// Past this many files the kept tags of other listings than the one shown
/// are dropped (read again when they are needed): a bound on the memory a
/// long browse of large folders takes.
extern size_t music_cache_max;

/// The reading budget of one pass: tags are read for the rows shown first,
/// then for the footer's count, until this much time has gone or
/// MUSIC_PASS_READS tags were read; the next pass goes on at once.
constexpr uint64_t MUSIC_PASS_NS = 20 * 1000000ull;
constexpr int MUSIC_PASS_READS = 200;

/// F4: switches the focused panel between its plain rows and music rows.
void F_music_view();

/// What the music view and `ls -l` show of the player's file in device row
/// `index`.
struct StoredMusic {
  std::string label;  // "Artist - Title" (UTF-8) when the record knows its tags, else ""
  long long ms = 0;   // play time, 0 when unknown
  int kbps = 0;       // bit rate, 0 when unknown
};
/// The figures of the record where it knows the file, else the player's
/// own (its property bytes as a first frame's header, and its size): 1, or
/// 0 when neither says it is audio.
int stored_music(int index, StoredMusic *out);

/// Device row `index`'s music text into `out` ("01: Ann - Intro  3:45  128k",
/// the name where the record knows no tags), in UTF-8 where the console
/// shows it, else in CP437: 1, or 0 when it is not known as audio (the row
/// stays plain).
int rio_music_text(int index, char *out, size_t n);
/// Disk row `index`'s music text into `out` ("Artist - Title  3:45  128k",
/// the file name where the file has no tag), in UTF-8 where the console
/// shows it (console_unicode), else in CP437: 1, or 0 for a directory, a
/// file that is no music and a row whose tags are not read yet (plain rows).
int hd_music_text(int index, char *out, size_t n);

/// Reads the tags the disk panel's music view needs this pass, within the
/// budget: the rows of the window from `first` (the 15 shown); on a pass
/// that had none of those to read, the marked rows, else all, for the
/// footer's count. Asks the console to come back at once while rows are left.
void hd_music_read(int first);

/// The footers' halves in music view: the play time of the marked files, or
/// of all when none is marked; on the device side also what still fits at
/// 128 kbit/s. A disk figure still being counted is shown as "at least".
void rio_music_footer(char *out, size_t n);
void hd_music_footer(char *out, size_t n);

/// Files whose tags are kept, and tags read since start-up (or the last
/// music_forget).
size_t music_cached();
unsigned long music_reads();
/// Forgets every tag read, and the count.
void music_forget();
