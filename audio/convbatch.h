// A batch of conversions run ahead of the link: worker threads (as many as
// the machine has cores) convert the batch's files in order into the cache
// (convcache.h) while the link sends the ones already done; the link waits
// only for a file that is not done yet. At most `ahead` converted files wait
// unsent, so a long batch never fills the cache with files that its own bound
// would push out again, nor memory when the cache cannot be written (the
// files are then held in memory).
//
// One thread owns the batch (adds, prepares, waits, frees); the workers only
// convert. A stop (convbatch_stop, or convbatch_free) ends every conversion
// within a chunk of audio, about 20 ms, and leaves no temporary file.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/convcache.h"
#include "audio/convert.h"

struct ConvBatch;

/// What one file of the batch is, once prepared.
struct ConvInfo {
  int64_t out_frames;  // sample frames at 44.1 kHz, -1 when not known ahead
  int64_t size;        // the MP3's bytes at the batch's rate, -1 when not known ahead
  int cached;          // 1 when the cache holds it already: nothing to convert
  int channels;        // the MP3's: 1 (mono) or 2
};

/// The converted file, ready to be sent: in the cache (`path`, its first
/// `size` bytes) or, when the cache cannot be written, in `bytes`.
struct ConvOutput {
  std::string path;
  std::vector<unsigned char> bytes;
  int64_t size;
};

/// A new batch with `threads` workers (0: as many as cores) and at most
/// `ahead` converted files waiting unsent (0: threads + 2).
ConvBatch *convbatch_new(int threads, int ahead);
/// Stops every conversion, waits for the workers, removes what is unfinished.
void convbatch_free(ConvBatch *b);

/// Adds the host file `path` to decode with `kind`: its index. Nothing is read yet.
int convbatch_add(ConvBatch *b, const char *path, int kind);
int convbatch_count(const ConvBatch *b);

/// Reads file `i`'s identity and length (the decoder opened, not run):
/// 1 with its figures at `kbps`, or 0 with the reason.
int convbatch_prepare(ConvBatch *b, int i, int kbps, ConvInfo *info, char *why, size_t n);
/// Sets the rate of every file (after the prepares, before the start):
/// each prepared file's size and cache state are looked at again.
void convbatch_set_rate(ConvBatch *b, int kbps);
/// Sets the rate of file `i` alone (after its prepare, before the start).
void convbatch_set_item_rate(ConvBatch *b, int i, int kbps);
/// Sets the loudness of file `i` (before the start): its gain and marks,
/// and with them its cache entry.
void convbatch_set_item_level(ConvBatch *b, int i, const ConvLevel &level);
/// Gives file `i` (prepared, its length not known ahead) the length a
/// decode of it at `rate` counted, `frames`, so that its size is known
/// before it is converted: 1, or 0 when it has a length already or another
/// rate.
int convbatch_set_item_length(ConvBatch *b, int i, int64_t frames, int rate);
/// The rate set last.
int convbatch_rate(const ConvBatch *b);
/// File `i`'s figures at its rate (0 when it failed to prepare).
int convbatch_info(const ConvBatch *b, int i, ConvInfo *info);

/// 1 with the host path of file `i`'s cache entry when the cache holds it
/// at its rate.
int convbatch_cached(const ConvBatch *b, int i, std::string *path);

/// Starts the workers on the prepared files that the cache does not hold, in
/// order. Files skipped with convbatch_skip are not converted.
void convbatch_start(ConvBatch *b);
/// Leaves file `i` out (before the start, or before a worker takes it).
void convbatch_skip(ConvBatch *b, int i);

/// Waits for file `i`, calling `tick(ctx)` about every 20 ms while it waits
/// (a zero result stops the batch and the wait). 1 with the output, or 0 with
/// the reason ("stopped" after a stop).
int convbatch_wait(ConvBatch *b, int i, ConvOutput *out, int (*tick)(void *), void *ctx, char *why,
                   size_t n);
/// Says that file `i` has been sent (or given up): a worker may run ahead by
/// one more file, and a file held in memory is freed.
void convbatch_done(ConvBatch *b, int i);

/// Stops every conversion of the batch (safe from a signal handler's flag
/// check or another thread); waits return 0 with "stopped" from then on.
void convbatch_stop(ConvBatch *b);

/// 1 once the batch was stopped.
int convbatch_stopped(const ConvBatch *b);
/// The batch's stop flag, for a signal handler to set (1): the workers see it
/// within a chunk of audio; the owner's wait within its tick.
std::atomic<int> *convbatch_stop_flag(ConvBatch *b);

/// The file being converted that comes first in the batch, for a progress
/// window: its index and how far it is (0..1); -1 when none is converting.
int convbatch_converting(ConvBatch *b, double *fraction);
