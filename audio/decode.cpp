// The three decoders behind one small interface (the two library ones in
// decode_lib.cpp, reached through the audio module). The ffmpeg program is run
// from its absolute path (found on the absolute entries of PATH), with an
// argument vector and never a shell; the source is named to it as "file:PATH"
// and only the file protocol is allowed, so no name and no file content can
// make it open anything else.
#include "audio/decode.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "audio/libs.h"
#include "platform/clock.h"
#include "platform/process.h"

// Turns a source file into interleaved floats by one of two routes. For DEC_SNDFILE and
// DEC_MPG123, open, read and close are handed to the module that audio_libs gives. For DEC_FFMPEG,
// decoder_open spawns the child, wav_read_header takes the format from its stdout, and
// decoder_read converts the bytes that follow, so the header must come before any frame. Both
// stages pull their bytes through child_read, which also gathers stderr in err_text for the
// failure messages. decoder_close closes the pipes and reaps the child. The program's path is
// process-wide state, cached behind g_ffmpeg_mutex.
extern char **environ;

namespace {

// The speakers of `ch` channels in the order a format fixes for the count:
// WAV's and FLAC's, or Ogg Vorbis's (and Opus's).
const uint32_t WAV_ORDER[DEC_MAX_CHANNELS + 1][DEC_MAX_CHANNELS] = {
    {},
    {SPK_FC},
    {SPK_FL, SPK_FR},
    {SPK_FL, SPK_FR, SPK_FC},
    {SPK_FL, SPK_FR, SPK_BL, SPK_BR},
    {SPK_FL, SPK_FR, SPK_FC, SPK_BL, SPK_BR},
    {SPK_FL, SPK_FR, SPK_FC, SPK_LFE, SPK_BL, SPK_BR},
    {SPK_FL, SPK_FR, SPK_FC, SPK_LFE, SPK_BC, SPK_SL, SPK_SR},
    {SPK_FL, SPK_FR, SPK_FC, SPK_LFE, SPK_BL, SPK_BR, SPK_SL, SPK_SR},
};
const uint32_t VORBIS_ORDER[DEC_MAX_CHANNELS + 1][DEC_MAX_CHANNELS] = {
    {},
    {SPK_FC},
    {SPK_FL, SPK_FR},
    {SPK_FL, SPK_FC, SPK_FR},
    {SPK_FL, SPK_FR, SPK_BL, SPK_BR},
    {SPK_FL, SPK_FC, SPK_FR, SPK_BL, SPK_BR},
    {SPK_FL, SPK_FC, SPK_FR, SPK_BL, SPK_BR, SPK_LFE},
    {SPK_FL, SPK_FC, SPK_FR, SPK_SL, SPK_SR, SPK_BC, SPK_LFE},
    {SPK_FL, SPK_FC, SPK_FR, SPK_SL, SPK_SR, SPK_BL, SPK_BR, SPK_LFE},
};

// ---- the ffmpeg program --------------------------------------------------

std::mutex g_ffmpeg_mutex;
// Set once PATH has been searched, whether or not the program was found, so a miss is remembered
// too.
int g_ffmpeg_checked = 0;
int g_ffmpeg_missing = 0;  // tests
// Empty when the search found nothing; ffmpeg_available tests just the first byte.
char g_ffmpeg_path[PATH_MAX];

// The first executable regular file "ffmpeg" on an absolute PATH entry.
void find_ffmpeg() {
  g_ffmpeg_path[0] = 0;
  const char *path = getenv("PATH");
  if (!path) path = "/usr/bin:/bin";
  while (*path) {
    const char *end = strchr(path, ':');
    size_t len = end ? static_cast<size_t>(end - path) : strlen(path);
    // The 8 is "/ffmpeg" plus the terminating NUL, so snprintf cannot cut the candidate short. An
    // empty entry, which a shell takes as the current directory, fails the first test.
    if (len > 0 && path[0] == '/' && len + 8 < sizeof g_ffmpeg_path) {
      char cand[PATH_MAX];
      snprintf(cand, sizeof cand, "%.*s/ffmpeg", static_cast<int>(len), path);
      struct stat st;
      if (stat(cand, &st) == 0 && S_ISREG(st.st_mode) && access(cand, X_OK) == 0) {
        snprintf(g_ffmpeg_path, sizeof g_ffmpeg_path, "%s", cand);
        return;
      }
    }
    // Lands on the colon or on the final NUL; only a colon is stepped over, so the loop ends at
    // the NUL.
    path += len;
    if (*path == ':') path++;
  }
}

// Keeps the last part of what the child wrote on stderr.
void keep_err(Decoder *d, const char *p, size_t n) {
  const size_t keep = sizeof d->err_text / 2;
  if (n > keep) {
    p += n - keep;
    n = keep;
  }
  if (d->err_len + n > sizeof d->err_text) {
    const size_t old = keep - n;  // of what came before, the last bytes
    memmove(d->err_text, d->err_text + d->err_len - old, old);
    d->err_len = old;
  }
  memcpy(d->err_text + d->err_len, p, n);
  d->err_len += n;
}

// A child that writes nothing on either pipe for this long is taken for hung.
constexpr uint64_t SILENCE_NS = 60ull * 1000 * 1000 * 1000;

const char *const ENDED_STOP = "stopped";
const char *const ENDED_SILENT = "the ffmpeg program wrote nothing for a minute and was ended";

// Whether a wait on the child gives up now, and why (d->ended).
bool give_up(Decoder *d) {
  if (!d->ended && ((d->stop && d->stop->load()) || g_signal_pending)) d->ended = ENDED_STOP;
  if (!d->ended && current_clock().now_ns() - d->heard_ns >= SILENCE_NS) d->ended = ENDED_SILENT;
  return d->ended != nullptr;
}

// Reads what the child's stderr holds now (the pipe does not block), at
// most 64 KB, so that a child that writes without end is still read in
// turn with its output; at its end the pipe is closed.
void drain_err(Decoder *d) {
  char buf[4096];
  for (int i = 0; i < 16 && d->err_fd >= 0; i++) {
    ssize_t k = read(d->err_fd, buf, sizeof buf);
    if (k > 0) {
      keep_err(d, buf, static_cast<size_t>(k));
      d->heard_ns = current_clock().now_ns();
      continue;
    }
    if (k < 0 && errno == EINTR) continue;
    if (k == 0) {
      close(d->err_fd);
      d->err_fd = -1;
    }
    return;
  }
}

// Reads the child's output, reading its stderr as it fills meanwhile so
// that neither pipe stops the child: bytes read, 0 at the end, -1 on an
// error or when the wait gives up (give_up).
long child_read(void *ctx, void *p, size_t n) {
  Decoder *d = static_cast<Decoder *>(ctx);
  for (;;) {
    if (give_up(d)) return -1;
    struct pollfd fds[2];
    int nf = 0;
    fds[nf++] = {d->out_fd, POLLIN, 0};
    if (d->err_fd >= 0) fds[nf++] = {d->err_fd, POLLIN, 0};
    int r = poll(fds, static_cast<nfds_t>(nf), 10);
    if (r < 0 && errno != EINTR) return -1;
    if (r <= 0) continue;
    if (nf == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) drain_err(d);
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t k = read(d->out_fd, p, n);
      if (k < 0 && errno == EINTR) continue;
      if (k > 0) d->heard_ns = current_clock().now_ns();
      return static_cast<long>(k);
    }
  }
}

// The last non-empty line of the child's messages, or "".
std::string last_line(const Decoder *d) {
  const std::string s(d->err_text, d->err_len);
  size_t end = s.find_last_not_of("\r\n ");
  if (end == std::string::npos) return "";
  size_t start = s.find_last_of('\n', end);
  start = start == std::string::npos ? 0 : start + 1;
  return s.substr(start, end - start + 1);
}

// Starts `prog` with its output on `out_w` and its messages on `err_w`,
// stdin /dev/null and no other descriptor, every signal at its default and
// none blocked; the child's number, or -1 with the reason. fork and exec,
// not posix_spawn, so that the child asks for SIGKILL when its parent ends
// (PR_SET_PDEATHSIG): a hung decoder then goes with the program even when
// that is killed outright. The signal follows the thread that forks, not
// the process; the child is forked on the thread that opens the decoder,
// and every caller closes the decoder (collecting the child) on that thread
// in the same call, so that thread outlives the child. Between fork and
// exec the child, a copy of a multi-threaded program, makes only
// async-signal-safe calls.
pid_t start_child(const char *prog, char *const argv[], int out_w, int err_w, char *why, size_t n) {
  int rep[2];  // the child's errno when it cannot start; closed by its exec
  if (pipe2(rep, O_CLOEXEC) != 0) {
    snprintf(why, n, "cannot make a pipe: %s", strerror(errno));
    return -1;
  }
  struct rlimit lim;
  const int max_fd = getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < 65536
                         ? static_cast<int>(lim.rlim_cur)
                         : 65536;
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigset_t all, none, was;
  sigfillset(&all);
  sigemptyset(&none);
  const pid_t parent = getpid();
  // No handler of the program's may run in the child before its exec.
  pthread_sigmask(SIG_SETMASK, &all, &was);
  const pid_t pid = fork();
  if (pid == 0) {
    int e = 0;
    for (int s = 1; s < NSIG; s++)
      if (s != SIGKILL && s != SIGSTOP) sigaction(s, &dfl, nullptr);
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) e = errno;
    if (!e && getppid() != parent) _exit(127);  // the program is gone already
    // Every descriptor kept moves above 2 first, so that none of 0, 1, 2
    // is overwritten before it is used.
    int r = fcntl(rep[1], F_DUPFD_CLOEXEC, 3);
    if (r < 0) {
      if (!e) e = errno;
      r = rep[1];
    }
    const int o = fcntl(out_w, F_DUPFD, 3), x = fcntl(err_w, F_DUPFD, 3);
    const int nul = open("/dev/null", O_RDONLY);
    if (!e && (o < 0 || x < 0 || nul < 0)) e = errno;
    if (!e && ((nul != 0 && dup2(nul, 0) < 0) || dup2(o, 1) < 0 || dup2(x, 2) < 0)) e = errno;
    if (!e) {
      if ((r > 3 && close_range(3, static_cast<unsigned>(r) - 1, 0) != 0) ||
          close_range(static_cast<unsigned>(r) + 1, ~0u, 0) != 0)
        for (int fd = 3; fd < max_fd; fd++)
          if (fd != r) close(fd);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      execve(prog, argv, environ);
      e = errno;
    }
    ssize_t w = write(r, &e, sizeof e);
    (void)w;
    _exit(127);
  }
  const int fork_errno = errno;
  pthread_sigmask(SIG_SETMASK, &was, nullptr);
  close(rep[1]);
  if (pid < 0) {
    close(rep[0]);
    snprintf(why, n, "cannot run %s: %s", prog, strerror(fork_errno));
    return -1;
  }
  int e = 0;
  ssize_t k;
  while ((k = read(rep[0], &e, sizeof e)) < 0 && errno == EINTR) {
  }
  close(rep[0]);
  if (k == 0) return pid;  // the exec closed the pipe
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  snprintf(why, n, "cannot run %s: %s", prog,
           strerror(k == static_cast<ssize_t>(sizeof e) && e ? e : EIO));
  return -1;
}

int spawn_ffmpeg(Decoder *d, const char *path, char *why, size_t n) {
  if (!ffmpeg_available()) {
    snprintf(why, n, "needs the ffmpeg program to decode it (install the package %s)",
             FFMPEG_PACKAGE);
    return 0;
  }
  char prog[PATH_MAX];
  {
    std::lock_guard<std::mutex> lock(g_ffmpeg_mutex);
    snprintf(prog, sizeof prog, "%s", g_ffmpeg_path);
  }
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    snprintf(why, n, "cannot make a pipe: %s", strerror(errno));
    return 0;
  }
  if (pipe2(err, O_CLOEXEC) != 0) {
    snprintf(why, n, "cannot make a pipe: %s", strerror(errno));
    close(out[0]);
    close(out[1]);
    return 0;
  }
  std::string input = std::string("file:") + path;
  const char *argv[] = {
      "ffmpeg", "-nostdin",  "-hide_banner", "-loglevel", "error",    "-protocol_whitelist",
      "file",   "-i",        input.c_str(),  "-map",      "0:a:0",    "-vn",
      "-sn",    "-dn",       "-fflags",      "+bitexact", "-flags:a", "+bitexact",
      "-c:a",   "pcm_f32le", "-f",           "wav",       "pipe:1",   nullptr};
  const pid_t pid = start_child(prog, const_cast<char *const *>(argv), out[1], err[1], why, n);
  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    close(out[0]);
    close(err[0]);
    return 0;
  }
  d->child = pid;
  d->out_fd = out[0];
  d->err_fd = err[0];
  fcntl(d->err_fd, F_SETFL, fcntl(d->err_fd, F_GETFL) | O_NONBLOCK);
  d->heard_ns = current_clock().now_ns();
  return 1;
}

// Ends the child (when `kill_it`, or when the wait gives up) and collects
// it, reading its stderr while it runs: its exit status as waitpid gives it,
// or -1.
int reap_child(Decoder *d, bool kill_it) {
  if (d->child <= 0) return 0;
  if (kill_it) kill(d->child, SIGKILL);
  int st = 0;
  for (;;) {
    pid_t r = waitpid(d->child, &st, kill_it ? 0 : WNOHANG);
    if (r == d->child) break;
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      st = -1;
      break;
    }
    if (give_up(d)) {
      kill(d->child, SIGKILL);
      kill_it = true;
      continue;
    }
    struct pollfd fd = {d->err_fd, POLLIN, 0};
    if (poll(&fd, d->err_fd >= 0 ? 1 : 0, 10) > 0) drain_err(d);
  }
  d->child = -1;
  return st;
}

// ---- the WAV glue --------------------------------------------------------

uint32_t le32(const unsigned char *p) {
  // The top byte is widened first because shifting an int of 128 or more by 24 would overflow.
  // Bytes 44 AC 00 00 (hex) give 44100.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t le16(const unsigned char *p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Reads exactly `n` bytes; 0 when the stream ends or fails first.
int read_all(long (*read)(void *, void *, size_t), void *ctx, void *p, size_t n) {
  unsigned char *q = static_cast<unsigned char *>(p);
  while (n > 0) {
    long k = read(ctx, q, n);
    // A count above what was asked is treated as a failure, since subtracting it would wrap n.
    if (k <= 0 || static_cast<size_t>(k) > n) return 0;
    q += k;
    n -= static_cast<size_t>(k);
  }
  return 1;
}

// Skips `n` bytes of the stream.
int skip(long (*read)(void *, void *, size_t), void *ctx, uint64_t n) {
  unsigned char buf[4096];
  while (n > 0) {
    size_t k = n < sizeof buf ? static_cast<size_t>(n) : sizeof buf;
    if (!read_all(read, ctx, buf, k)) return 0;
    n -= k;
  }
  return 1;
}

// Converts one sample at p, which need not be aligned, hence memcpy. Relies on the format and bits
// pairs that wav_read_header lets through: float is 32 or 64, and the default case is 32-bit PCM.
// Float NaN and infinity become silence.
float sample_at(const WavPipe *w, const unsigned char *p) {
  if (w->format == 3) {
    if (w->bits == 32) {
      float f;
      memcpy(&f, p, 4);
      return std::isfinite(f) ? f : 0.0f;
    }
    double v;
    memcpy(&v, p, 8);
    return std::isfinite(v) ? static_cast<float>(v) : 0.0f;
  }
  switch (w->bits) {
    case 16:
      return static_cast<int16_t>(le16(p)) / 32768.0f;
    case 24: {
      uint32_t u = p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16);
      // Shifting left by 8 moves the 24-bit sign into bit 31. Bytes FF FF FF become 0xFFFFFF00,
      // which is -256, and the result is -1/8388608.
      return static_cast<int32_t>(u << 8) / 2147483648.0f;
    }
    default:
      return static_cast<int32_t>(le32(p)) / 2147483648.0f;
  }
}

// The channels take the speakers of WAV's channel mask in its bits' order
// (a mask that names fewer leaves the rest unknown).
void speakers_of_mask(Decoder *d, uint32_t mask) {
  for (int c = 0; c < d->channels && c < DEC_MAX_CHANNELS && mask; c++) {
    d->speakers[c] = mask & (~mask + 1);
    mask &= mask - 1;
  }
}

// A decoder of `kind` that holds nothing yet: no figures, no handle, no child.
void decoder_start(Decoder *d, int kind, const std::atomic<int> *stop) {
  d->kind = kind;
  d->stop = stop;
  d->rate = 0;
  d->channels = 0;
  d->frames = -1;
  d->handle = nullptr;
  d->child = -1;
  d->out_fd = -1;
  d->err_fd = -1;
  d->err_len = 0;
  memset(d->speakers, 0, sizeof d->speakers);
  d->vorbis_order = 0;
  d->heard_ns = 0;
  d->ended = nullptr;
}

}  // namespace

int wav_read_header(WavPipe *w, long (*read)(void *, void *, size_t), void *ctx, char *why,
                    size_t n) {
  memset(w, 0, sizeof *w);
  unsigned char h[12];
  if (!read_all(read, ctx, h, 12)) {
    snprintf(why, n, "the decoder gave no audio");
    return 0;
  }
  if (memcmp(h, "RIFF", 4) != 0 || memcmp(h + 8, "WAVE", 4) != 0) {
    snprintf(why, n, "the decoder's output is not a WAV stream");
    return 0;
  }
  // Chunks up to "data"; at most 64 of them and 1 MB of header.
  uint64_t seen = 12;
  for (int chunks = 0; chunks < 64; chunks++) {
    unsigned char c[8];
    if (!read_all(read, ctx, c, 8)) break;
    uint32_t size = le32(c + 4);
    seen += 8;
    if (memcmp(c, "data", 4) == 0) {
      if (!w->format) break;
      w->left = (size == 0 || size == 0xFFFFFFFFu) ? UINT64_MAX : size;
      return 1;
    }
    uint64_t padded = size + (size & 1u);
    if (seen + padded > (1u << 20)) break;
    seen += padded;
    if (memcmp(c, "fmt ", 4) == 0) {
      unsigned char f[40] = {0};
      if (size < 16) break;
      size_t take = size < sizeof f ? size : sizeof f;
      if (!read_all(read, ctx, f, take) || !skip(read, ctx, padded - take)) break;
      int tag = le16(f);
      if (tag == 0xFFFE && take >= 26) tag = le16(f + 24);
      int channels = le16(f + 2);
      uint32_t rate = le32(f + 4);
      int align = le16(f + 12);
      int bits = le16(f + 14);
      bool ok = (tag == 1 && (bits == 16 || bits == 24 || bits == 32)) ||
                (tag == 3 && (bits == 32 || bits == 64));
      if (!ok || channels < 1 || channels > DEC_MAX_CHANNELS || rate < DEC_MIN_RATE ||
          rate > DEC_MAX_RATE || align != channels * bits / 8) {
        snprintf(why, n, "the decoder's WAV format is not one the converter reads");
        return 0;
      }
      w->format = tag;
      w->mask = le16(f) == 0xFFFE && take >= 24 ? le32(f + 20) : 0;
      w->channels = channels;
      w->rate = static_cast<int>(rate);
      w->bits = bits;
    } else if (!skip(read, ctx, padded)) {
      break;
    }
  }
  snprintf(why, n, "the decoder's WAV header is broken");
  return 0;
}

long wav_read_frames(WavPipe *w, long (*read)(void *, void *, size_t), void *ctx, float *out,
                     long max) {
  if (!w->format || max <= 0) return 0;
  const size_t align = static_cast<size_t>(w->channels) * (w->bits / 8);
  unsigned char buf[16384];
  long done = 0;
  while (done < max && w->left > 0) {
    // Bytes kept from the last read count towards the request. npartial is below align, so at
    // least one byte is asked for.
    size_t want = static_cast<size_t>(max - done) * align - w->npartial;
    if (want > sizeof buf - w->npartial) want = sizeof buf - w->npartial;
    if (w->left != UINT64_MAX && want > w->left) want = static_cast<size_t>(w->left);
    memcpy(buf, w->partial, w->npartial);
    long k = read(ctx, buf + w->npartial, want);
    if (k < 0) return -1;
    // Ends the data for good, even if the header promised more; an incomplete last frame is
    // dropped.
    if (k == 0 || static_cast<size_t>(k) > want) {
      w->left = 0;
      break;
    }
    if (w->left != UINT64_MAX) w->left -= static_cast<uint64_t>(k);
    size_t have = w->npartial + static_cast<size_t>(k);
    size_t frames = have / align;
    const size_t bytes = w->bits / 8;
    for (size_t i = 0; i < frames; i++)
      for (int c = 0; c < w->channels; c++)
        out[(done + static_cast<long>(i)) * w->channels + c] =
            sample_at(w, buf + i * align + static_cast<size_t>(c) * bytes);
    done += static_cast<long>(frames);
    // With 8-byte frames, 20 bytes give 2 frames and leave 4 in partial for the next read to
    // complete.
    w->npartial = have - frames * align;
    memcpy(w->partial, buf + frames * align, w->npartial);
    if (frames > 0) break;  // return what is there; the caller asks again
  }
  return done;
}

int ffmpeg_available() {
  std::lock_guard<std::mutex> lock(g_ffmpeg_mutex);
  if (g_ffmpeg_missing) return 0;
  if (!g_ffmpeg_checked) {
    find_ffmpeg();
    g_ffmpeg_checked = 1;
  }
  return g_ffmpeg_path[0] != 0;
}

void ffmpeg_pretend_missing(int on) {
  std::lock_guard<std::mutex> lock(g_ffmpeg_mutex);
  g_ffmpeg_missing = on;
  // Cleared for either value of `on`, so turning the pretence off searches PATH again.
  g_ffmpeg_checked = 0;
}

int decoder_open(Decoder *d, int kind, const char *path, int length, const std::atomic<int> *stop,
                 char *why, size_t n) {
  decoder_start(d, kind, stop);
  if (kind != DEC_FFMPEG) {
    const AudioLibs *libs = audio_libs(why, n);
    return libs && libs->decoder_open(d, path, length, why, n);
  }
  // ffmpeg: the format's own length from TagLib, the rest from the WAV header.
  if (!spawn_ffmpeg(d, path, why, n)) return 0;
  if (!wav_read_header(&d->wav, child_read, d, why, n)) {
    char own[256];
    snprintf(own, sizeof own, "%s", why);
    reap_child(d, true);
    drain_err(d);
    std::string said = last_line(d);
    if (d->ended == ENDED_STOP)
      snprintf(why, n, "stopped");
    else if (d->ended)
      snprintf(why, n, "cannot be decoded: %s", d->ended);
    else if (!said.empty())
      snprintf(why, n, "cannot be decoded: ffmpeg says: %s", said.c_str());
    else
      snprintf(why, n, "cannot be decoded: %s", own);
    decoder_close(d, 0, nullptr, 0);
    return 0;
  }
  d->rate = d->wav.rate;
  d->channels = d->wav.channels;
  speakers_of_mask(d, d->wav.mask);
  const AudioLibs *libs = length ? audio_libs(why, n) : nullptr;
  d->frames = libs ? libs->container_frames(path, d->rate) : -1;
  return 1;
}

int decoder_open_wav_fd(Decoder *d, int fd, const std::atomic<int> *stop, char *why, size_t n) {
  decoder_start(d, DEC_FFMPEG, stop);
  d->out_fd = fd;
  if (!wav_read_header(&d->wav, child_read, d, why, n)) {
    // The descriptor belongs to the decoder from the call on, so it is closed on failure too; the
    // caller must not close it again.
    close(fd);
    d->out_fd = -1;
    return 0;
  }
  d->rate = d->wav.rate;
  d->channels = d->wav.channels;
  return 1;
}

long decoder_read(Decoder *d, float *out, long max, char *why, size_t n) {
  if (d->kind != DEC_FFMPEG) {
    // Open, so the module is loaded.
    const AudioLibs *libs = audio_libs(why, n);
    return libs ? libs->decoder_read(d, out, max, why, n) : -1;
  }
  long k = wav_read_frames(&d->wav, child_read, d, out, max);
  if (k < 0 && d->ended == ENDED_STOP)
    snprintf(why, n, "stopped");
  else if (k < 0)
    snprintf(why, n, "decoding failed: %s",
             d->ended ? d->ended : "cannot read the ffmpeg program's output");
  return k;
}

int decoder_close(Decoder *d, int check, char *why, size_t n) {
  int ok = 1;
  if (d->kind != DEC_FFMPEG && d->handle) {
    if (const AudioLibs *libs = audio_libs(nullptr, 0)) libs->decoder_close(d);
  } else if (d->kind == DEC_FFMPEG) {
    if (d->out_fd >= 0) close(d->out_fd);  // a child still writing gets EPIPE
    d->out_fd = -1;
    int st = reap_child(d, !check);
    if (d->err_fd >= 0) {
      drain_err(d);
      if (d->err_fd >= 0) close(d->err_fd);
      d->err_fd = -1;
    }
    if (check && d->ended) {
      snprintf(why, n, "%s%s", d->ended == ENDED_STOP ? "" : "decoding failed: ", d->ended);
      ok = 0;
    } else if (check && st != 0) {
      std::string said = last_line(d);
      if (said.empty())
        snprintf(why, n, "decoding failed: ffmpeg ended with status %d",
                 WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
      else
        snprintf(why, n, "decoding failed: ffmpeg says: %s", said.c_str());
      ok = 0;
    }
  }
  d->handle = nullptr;
  return ok;
}

const uint32_t *decoder_speaker_order(const Decoder &d) {
  const int ch = std::min(std::max(d.channels, 0), DEC_MAX_CHANNELS);
  for (int c = 0; c < ch; c++)
    if (d.speakers[c] != 0) return d.speakers;
  return (d.vorbis_order ? VORBIS_ORDER : WAV_ORDER)[ch];
}
