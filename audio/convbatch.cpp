// The batch's workers: each takes the first file still to convert (within
// the `ahead` bound), converts it into a cache entry (or into memory when the
// cache cannot be written) and wakes the owner.
#include "audio/convbatch.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "audio/encode.h"

namespace {

// An item goes from idle to queued at the start, to running when a worker takes it, and ends ready
// or failed. Only an idle or queued item can become skipped.
enum ItemState { ST_IDLE, ST_QUEUED, ST_RUNNING, ST_READY, ST_FAILED, ST_SKIPPED };

struct Item {
  std::string path;
  int kind = 0;
  int prepared = 0;  // 1 prepared, -1 failed
  SourceId id{};
  ConvPlan plan{};
  ConvLevel level;  // its gain, set before or after its prepare
  int cached = 0;
  std::string cache_path;
  int64_t cached_size = -1;
  int state = ST_IDLE;
  bool held = false;  // converted and not yet sent: counts against `ahead`
  // Atomic because the conversion gets its address and runs without the lock while
  // convbatch_converting reads it.
  std::atomic<int64_t> done{0};
  ConvOutput out;
  std::string why;
};

int mem_write(void *ctx, const unsigned char *p, size_t n) {
  auto *v = static_cast<std::vector<unsigned char> *>(ctx);
  v->insert(v->end(), p, p + n);
  return 1;
}

// The cache's sink: `failed` says that the cache could not take the bytes
// (the file is then converted again into memory), told apart from the
// conversion's own failures by that flag and not by the reason's words.
struct CacheSink {
  CacheWriter *w;
  bool failed;
};

int cache_write(void *ctx, const unsigned char *p, size_t n) {
  auto *s = static_cast<CacheSink *>(ctx);
  if (convcache_write(s->w, p, n)) return 1;
  s->failed = true;
  return 0;
}

}  // namespace

// The owner adds and prepares items, starts the workers, then waits for each file and gives its
// slot back with convbatch_done. Items are held by pointer, so an Item* stays valid when the
// vector grows.
struct ConvBatch {
  std::mutex m;
  std::condition_variable work;  // a file to take, a slot free, or the stop
  std::condition_variable done;  // a file finished
  std::vector<std::unique_ptr<Item>> items;
  std::vector<std::thread> workers;
  // Atomic so that it can be set without the mutex, as a signal handler must.
  std::atomic<int> stop{0};
  int threads = 1;
  int ahead = 3;
  int kbps = MP3_DEFAULT_KBPS;
  // Counts running files as well as ready ones not yet given back, and equals the number of items
  // whose own held flag is set.
  int held = 0;
  bool started = false;
};

namespace {

// Whether a conversion that ran through may be kept and sent: the size
// foretold, from a source that is still the one prepared (one changed
// meanwhile, even put back later with its old time, would leave other
// bytes cached under its identity). 1, or 0 with the reason.
int keepable(const Item *it, int64_t bytes, char *why, size_t n) {
  if (it->plan.size >= 0 && bytes != it->plan.size) {
    snprintf(why, n, "the converted file is not the size foretold");
    return 0;
  }
  SourceId now;
  const SourceId &was = it->id;
  if (!source_identity(it->path.c_str(), &now, why, n) || now.size != was.size ||
      now.mtime_ns != was.mtime_ns || now.inode != was.inode || now.device != was.device ||
      now.ends_hash != was.ends_hash) {
    snprintf(why, n, "changed while it was being converted");
    return 0;
  }
  return 1;
}

// Converts item `it` (the batch's lock not held): 1 with its output, or 0
// with the reason.
int convert_item(ConvBatch *b, Item *it, ConvOutput *out, char *reason, size_t rn) {
  char why[256] = "";
  int64_t bytes = -1;
  CacheWriter w;
  CacheSink sink{&w, false};
  int ok = 0;
  if (convcache_begin(it->id, it->plan.kbps, &w, why, sizeof why, it->level)) {
    ok = convert_run(it->path.c_str(), it->plan, ConvSink{cache_write, &sink}, &b->stop, &it->done,
                     &bytes, why, sizeof why);
    ok = ok && keepable(it, bytes, why, sizeof why);
    if (ok) {
      ok = convcache_commit(&w, &out->path, why, sizeof why);
      out->size = bytes;
    } else {
      convcache_abort(&w);
    }
    if (ok || b->stop.load() || !sink.failed) {
      snprintf(reason, rn, "%s", why);
      return ok;
    }
  }
  // No cache to write: the file is held in memory.
  out->path.clear();
  out->bytes.clear();
  ok = convert_run(it->path.c_str(), it->plan, ConvSink{mem_write, &out->bytes}, &b->stop,
                   &it->done, &bytes, why, sizeof why);
  ok = ok && keepable(it, bytes, why, sizeof why);
  out->size = bytes;
  if (!ok) out->bytes.clear();
  snprintf(reason, rn, "%s", why);
  return ok;
}

// Holds the lock throughout except during the conversion itself, so choosing a file and claiming
// its slot are one step for the other workers.
void worker(ConvBatch *b) {
  std::unique_lock<std::mutex> lock(b->m);
  for (;;) {
    Item *it = nullptr;
    while (!b->stop.load()) {
      // With `ahead` at 3, one file converting and two ready fill the slots, and a fourth stays
      // queued until convbatch_done or a failure frees one.
      if (b->held < b->ahead)
        for (auto &p : b->items)
          if (p->state == ST_QUEUED) {
            it = p.get();
            break;
          }
      if (it) break;
      bool any = false;
      for (auto &p : b->items) any = any || p->state == ST_QUEUED;
      if (!any) return;  // nothing more will come: add and start are done
      // The loop looks at everything afresh after waking, because another worker may have taken
      // the file or the slot meanwhile.
      b->work.wait(lock);
    }
    if (!it) return;
    it->state = ST_RUNNING;
    // The slot is claimed before the lock is let go; otherwise several workers could pass the
    // `ahead` check at once.
    it->held = true;
    b->held++;
    lock.unlock();
    ConvOutput out;
    char why[256];
    int ok = convert_item(b, it, &out, why, sizeof why);
    lock.lock();
    if (ok) {
      it->out = std::move(out);
      it->state = ST_READY;
    } else {
      it->why = why;
      it->state = ST_FAILED;
      // A failed file has nothing to send, so its slot is freed here, while a ready one keeps its
      // slot until convbatch_done.
      it->held = false;
      b->held--;
      b->work.notify_all();
    }
    b->done.notify_all();
  }
}

void figures(Item *it, int kbps) {
  it->plan.kbps = kbps;
  it->plan.size = it->plan.out_frames >= 0 ? mp3_size_for(it->plan.out_frames, kbps) : -1;
  it->plan.gain_cdb = it->level.gain_cdb;
  it->plan.mark = it->level.mark;
  it->cached = convcache_lookup(it->id, kbps, &it->cache_path, &it->cached_size, it->level);
}

void info_of(const Item *it, ConvInfo *info) {
  info->out_frames = it->plan.out_frames;
  info->channels = it->plan.out_channels;
  info->cached = it->cached;
  info->size = it->cached ? it->cached_size : it->plan.size;
}

}  // namespace

ConvBatch *convbatch_new(int threads, int ahead) {
  ConvBatch *b = new ConvBatch;
  if (threads <= 0) threads = static_cast<int>(std::thread::hardware_concurrency());
  // hardware_concurrency may return 0 when the number is unknown, so at least one worker is
  // assured. Four threads with no given bound allow six files ahead.
  b->threads = std::max(1, threads);
  b->ahead = ahead > 0 ? ahead : b->threads + 2;
  return b;
}

void convbatch_free(ConvBatch *b) {
  if (!b) return;
  convbatch_stop(b);
  // The workers need the mutex to finish, so they are joined without it held, and the batch is
  // deleted only when none can touch it.
  for (std::thread &t : b->workers) t.join();
  delete b;
}

int convbatch_add(ConvBatch *b, const char *path, int kind) {
  std::lock_guard<std::mutex> lock(b->m);
  auto it = std::make_unique<Item>();
  it->path = path;
  it->kind = kind;
  b->items.push_back(std::move(it));
  return static_cast<int>(b->items.size()) - 1;
}

int convbatch_count(const ConvBatch *b) {
  return static_cast<int>(b->items.size());
}

int convbatch_prepare(ConvBatch *b, int i, int kbps, ConvInfo *info, char *why, size_t n) {
  if (i < 0 || i >= convbatch_count(b)) return 0;
  Item *it = b->items[static_cast<size_t>(i)].get();
  // Marked failed first, so that either early return below leaves the item out of the start and of
  // convbatch_info.
  it->prepared = -1;
  if (!source_identity(it->path.c_str(), &it->id, why, n)) return 0;
  if (!convert_plan(it->path.c_str(), it->kind, kbps, &it->plan, why, n)) return 0;
  it->prepared = 1;
  b->kbps = kbps;
  figures(it, kbps);
  info_of(it, info);
  return 1;
}

void convbatch_set_rate(ConvBatch *b, int kbps) {
  b->kbps = kbps;
  for (auto &p : b->items)
    if (p->prepared == 1) figures(p.get(), kbps);
}

void convbatch_set_item_level(ConvBatch *b, int i, const ConvLevel &level) {
  if (i < 0 || i >= static_cast<int>(b->items.size())) return;
  Item *it = b->items[static_cast<size_t>(i)].get();
  it->level = level;
  if (it->prepared == 1) figures(it, it->plan.kbps);
}

void convbatch_set_item_rate(ConvBatch *b, int i, int kbps) {
  if (i < 0 || i >= convbatch_count(b)) return;
  Item *it = b->items[static_cast<size_t>(i)].get();
  if (it->prepared == 1) figures(it, kbps);
}

int convbatch_set_item_length(ConvBatch *b, int i, int64_t frames, int rate) {
  if (i < 0 || i >= convbatch_count(b)) return 0;
  Item *it = b->items[static_cast<size_t>(i)].get();
  if (it->prepared != 1 || it->plan.src_frames >= 0 || it->plan.rate != rate || frames <= 0)
    return 0;
  it->plan.src_frames = frames;
  it->plan.out_frames = resampled_frames(frames, rate);
  figures(it, it->plan.kbps);
  return 1;
}

int convbatch_rate(const ConvBatch *b) {
  return b->kbps;
}

int convbatch_info(const ConvBatch *b, int i, ConvInfo *info) {
  if (i < 0 || i >= convbatch_count(b) || b->items[static_cast<size_t>(i)]->prepared != 1) return 0;
  info_of(b->items[static_cast<size_t>(i)].get(), info);
  return 1;
}

int convbatch_cached(const ConvBatch *b, int i, std::string *path) {
  if (i < 0 || i >= convbatch_count(b)) return 0;
  const Item *it = b->items[static_cast<size_t>(i)].get();
  if (it->prepared != 1 || !it->cached) return 0;
  *path = it->cache_path;
  return 1;
}

int convbatch_stopped(const ConvBatch *b) {
  return b->stop.load();
}

std::atomic<int> *convbatch_stop_flag(ConvBatch *b) {
  return &b->stop;
}

void convbatch_skip(ConvBatch *b, int i) {
  std::lock_guard<std::mutex> lock(b->m);
  if (i < 0 || i >= convbatch_count(b)) return;
  Item *it = b->items[static_cast<size_t>(i)].get();
  if (it->state == ST_IDLE || it->state == ST_QUEUED) it->state = ST_SKIPPED;
}

void convbatch_start(ConvBatch *b) {
  std::lock_guard<std::mutex> lock(b->m);
  if (b->started) return;
  b->started = true;
  int queued = 0;
  for (auto &p : b->items)
    if (p->prepared == 1 && !p->cached && p->state == ST_IDLE) {
      p->state = ST_QUEUED;
      queued++;
    }
  // What conversions that were killed left goes before new ones are written.
  if (queued > 0) convcache_trim();
  const int n = std::min(b->threads, queued);
  // The workers take no end signal: it goes to the thread that owns the
  // batch, whose waits it interrupts (the handler stops the workers through
  // the flag, convbatch_stop_flag).
  sigset_t ends, was;
  sigemptyset(&ends);
  for (int s : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE}) sigaddset(&ends, s);
  pthread_sigmask(SIG_BLOCK, &ends, &was);
  for (int k = 0; k < n; k++) b->workers.emplace_back(worker, b);
  pthread_sigmask(SIG_SETMASK, &was, nullptr);
}

int convbatch_wait(ConvBatch *b, int i, ConvOutput *out, int (*tick)(void *), void *ctx, char *why,
                   size_t n) {
  if (i < 0 || i >= convbatch_count(b)) {
    snprintf(why, n, "no such file in the batch");
    return 0;
  }
  Item *it = b->items[static_cast<size_t>(i)].get();
  if (it->prepared != 1) {
    snprintf(why, n, "not prepared");
    return 0;
  }
  if (it->cached) {
    // Still there and sound? Else it is converted now after all.
    int64_t size = -1;
    if (convcache_lookup(it->id, it->plan.kbps, &it->cache_path, &size, it->level) &&
        size == it->cached_size) {
      out->path = it->cache_path;
      out->bytes.clear();
      out->size = size;
      return 1;
    }
    std::lock_guard<std::mutex> lock(b->m);
    it->cached = 0;
    it->state = ST_QUEUED;
    b->workers.emplace_back(worker, b);
    b->work.notify_all();
  }
  std::unique_lock<std::mutex> lock(b->m);
  while (it->state != ST_READY && it->state != ST_FAILED) {
    if (b->stop.load()) {
      snprintf(why, n, "stopped");
      return 0;
    }
    if (it->state == ST_SKIPPED || it->state == ST_IDLE) {
      snprintf(why, n, "not converted");
      return 0;
    }
    b->done.wait_for(lock, std::chrono::milliseconds(20));
    if (tick) {
      lock.unlock();
      const int go_on = tick(ctx);
      lock.lock();
      if (!go_on) {
        lock.unlock();
        convbatch_stop(b);
        lock.lock();
      }
    }
  }
  if (it->state == ST_FAILED) {
    snprintf(why, n, "%s", it->why.c_str());
    return 0;
  }
  out->path = it->out.path;
  out->bytes = it->out.bytes;
  out->size = it->out.size;
  return 1;
}

void convbatch_done(ConvBatch *b, int i) {
  std::lock_guard<std::mutex> lock(b->m);
  if (i < 0 || i >= convbatch_count(b)) return;
  Item *it = b->items[static_cast<size_t>(i)].get();
  // Checking held makes a second call for the same file harmless: the count drops once only.
  if (it->state == ST_READY && it->held) {
    it->held = false;
    b->held--;
    it->out.bytes.clear();
    it->out.bytes.shrink_to_fit();
    b->work.notify_all();
  }
}

void convbatch_stop(ConvBatch *b) {
  b->stop.store(1);
  // Taking the lock after setting the flag closes a gap: a worker that has just read the flag as 0
  // is either already waiting, and gets the wake-up, or has yet to check again.
  std::lock_guard<std::mutex> lock(b->m);
  b->work.notify_all();
  b->done.notify_all();
}

int convbatch_converting(ConvBatch *b, double *fraction) {
  std::lock_guard<std::mutex> lock(b->m);
  for (size_t i = 0; i < b->items.size(); i++) {
    Item *it = b->items[i].get();
    if (it->state != ST_RUNNING) continue;
    // An unknown length (-1) shows as 0. With 441000 frames in all, 110250 done gives 0.25, and
    // the cap keeps an overrun at 1.
    const int64_t total = it->plan.out_frames;
    *fraction = total > 0 ? std::min(1.0, static_cast<double>(it->done.load()) / total) : 0.0;
    return static_cast<int>(i);
  }
  *fraction = 0;
  return -1;
}
