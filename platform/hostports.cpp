// The host's parallel ports through Linux ppdev, or raw port access as a
// last resort, attached to the I/O bus at the legacy LPT bases.
#include "platform/hostports.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define ZUNA_HAVE_IOPERM 1
#endif

#include "platform/iobus.h"

namespace {

constexpr int MAX_PORTS = 16;

int system_open(const char *path, int flags) {
  return ::open(path, flags);
}
int system_ioctl(int fd, unsigned long request, void *arg) {
  return ::ioctl(fd, request, arg);
}
int system_close(int fd) {
  return ::close(fd);
}

// A ppdev node, claimed exclusively the first time it is opened or used.
// Every port access is one ioctl: a status read PPRSTATUS, a data write
// PPWDATA, a control write PPWCONTROL (data and control reads, which the
// link never makes, PPRDATA and PPRCONTROL).
class PpdevPort : public PortDevice {
 public:
  PpdevPort(uint16_t base, std::string path) : base_(base), path_(std::move(path)) {}
  ~PpdevPort() override {
    if (fd_ >= 0) {
      g_hostport_calls.ioctl(fd_, PPRELEASE, nullptr);
      g_hostport_calls.close(fd_);
    }
  }

  uint8_t in(uint16_t port) override {
    if (!usable()) return 0xFF;
    static constexpr unsigned long READS[3] = {PPRDATA, PPRSTATUS, PPRCONTROL};
    unsigned off = static_cast<uint16_t>(port - base_);
    unsigned char v = 0xFF;
    if (off < 3 && g_hostport_calls.ioctl(fd_, READS[off], &v) != 0) v = 0xFF;
    return v;
  }

  void out(uint16_t port, uint8_t value) override {
    if (!usable()) return;
    unsigned char v = value;
    if (port - base_ == 0)
      g_hostport_calls.ioctl(fd_, PPWDATA, &v);
    else if (port - base_ == 2)
      g_hostport_calls.ioctl(fd_, PPWCONTROL, &v);
  }

  int open(char *why, size_t n) override {
    if (fd_ >= 0) return 1;
    tried_ = true;
    int fd = g_hostport_calls.open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return fail(why, n, strerror(errno));
    if (g_hostport_calls.ioctl(fd, PPEXCL, nullptr) != 0) {
      int e = errno;
      g_hostport_calls.close(fd);
      return fail(why, n, strerror(e));
    }
    if (g_hostport_calls.ioctl(fd, PPCLAIM, nullptr) != 0) {
      int e = errno;
      g_hostport_calls.close(fd);
      // ENXIO after PPEXCL: another driver (the printer driver lp) holds it.
      return fail(why, n, e == ENXIO ? "in use by another driver (lp?)" : strerror(e));
    }
    fd_ = fd;
    return 1;
  }

 private:
  bool usable() {
    if (fd_ < 0 && !tried_) open(nullptr, 0);
    return fd_ >= 0;
  }
  int fail(char *why, size_t n, const char *reason) {
    if (why && n) snprintf(why, n, "%s: %s", path_.c_str(), reason);
    return 0;
  }

  uint16_t base_;
  std::string path_;
  int fd_ = -1;
  bool tried_ = false;
};

#ifdef ZUNA_HAVE_IOPERM
// Direct port access, granted by ioperm before the device is attached.
class RawPort : public PortDevice {
 public:
  uint8_t in(uint16_t port) override { return inb(port); }
  void out(uint16_t port, uint8_t value) override { outb(value, port); }
};
#endif

// A standard base where the host has no port: it reads as an empty bus and
// is reached as none (IOBUS_NO_PORT).
class NoPort : public PortDevice {
 public:
  uint8_t in(uint16_t) override { return 0xFF; }
  void out(uint16_t, uint8_t) override {}
  int open(char *why, size_t n) override {
    if (why && n) snprintf(why, n, "%s", IOBUS_NO_PORT);
    return 0;
  }
  int is_port() override { return 0; }
};

// Devices stay alive for the whole run: the bus may still point at them.
std::vector<std::unique_ptr<PortDevice>> g_devices;

bool raw_access(uint16_t base) {
#ifdef ZUNA_HAVE_IOPERM
  // ENOSYS (kernel without ioperm) and EPERM (lockdown) both mean: unavailable.
  return ioperm(base, 3, 1) == 0;
#else
  (void)base;
  return false;
#endif
}

}  // namespace

HostPortCalls hostports_system_calls() {
  return {system_open, system_ioctl, system_close};
}

HostPortCalls g_hostport_calls = {system_open, system_ioctl, system_close};

void hostports_release() {
  iobus_detach_all();
  g_devices.clear();
}

int hostports_parse_base(const char *text, long *base) {
  const char *p = text;
  while (*p == ' ' || *p == '\t') p++;
  if (*p < '0' || *p > '9') return 0;
  char *end = nullptr;
  errno = 0;
  long v = strtol(p, &end, 10);
  if (errno != 0 || v < 0 || v > 0xFFFF) return 0;
  if (*end != '\0' && *end != '\t' && *end != ' ' && *end != '\n') return 0;
  *base = v;
  return 1;
}

void hostports_map(const long *bases, int n, int port_of[3]) {
  for (int j = 0; j < 3; j++) port_of[j] = -1;
  std::vector<bool> placed(static_cast<size_t>(std::max(n, 0)), false);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < 3; j++)
      if (bases[i] == HOSTPORT_BASES[j] && port_of[j] < 0) {
        port_of[j] = i;
        placed[static_cast<size_t>(i)] = true;
        break;
      }
  for (int i = 0; i < n; i++) {
    if (placed[static_cast<size_t>(i)]) continue;
    for (int j = 0; j < 3; j++)
      if (port_of[j] < 0) {
        port_of[j] = i;
        break;
      }
  }
}

int hostports_attach_from(const char *proc_dir, const char *dev_dir, bool allow_raw) {
  // Host ports in order of discovery (parportN, N ascending).
  std::vector<int> numbers;
  if (DIR *d = opendir(proc_dir)) {
    while (struct dirent *de = readdir(d)) {
      int num;
      char rest;
      if (sscanf(de->d_name, "parport%d%c", &num, &rest) == 1 && num >= 0) numbers.push_back(num);
    }
    closedir(d);
  }
  std::sort(numbers.begin(), numbers.end());
  if (numbers.size() > MAX_PORTS) numbers.resize(MAX_PORTS);
  long bases[MAX_PORTS];
  int n = static_cast<int>(numbers.size());
  for (int i = 0; i < n; i++) {
    bases[i] = -1;
    char path[512];
    snprintf(path, sizeof path, "%s/parport%d/base-addr", proc_dir,
             numbers[static_cast<size_t>(i)]);
    if (FILE *f = fopen(path, "r")) {
      char text[128];
      long b;
      if (fgets(text, sizeof text, f) != nullptr && hostports_parse_base(text, &b)) bases[i] = b;
      fclose(f);
    }
  }
  int port_of[3];
  hostports_map(bases, n, port_of);

  int real = 0;
  for (int j = 0; j < 3; j++) {
    uint16_t base = HOSTPORT_BASES[j];
    int i = port_of[j];
    std::string node;
    bool node_there = false;
    if (i >= 0) {
      char path[512];
      snprintf(path, sizeof path, "%s/parport%d", dev_dir, numbers[static_cast<size_t>(i)]);
      node = path;
      struct stat st;
      node_there = stat(path, &st) == 0;
    }
    // Raw access only where ppdev cannot serve and the base is a real port's
    // own address (or no port is known there, as on a plain ISA machine).
    bool raw_fits = !node_there && (i < 0 || bases[i] == base);
    std::unique_ptr<PortDevice> dev;
    if (allow_raw && raw_fits && raw_access(base)) {
#ifdef ZUNA_HAVE_IOPERM
      dev = std::make_unique<RawPort>();
#endif
      real++;
    } else if (i >= 0) {
      dev = std::make_unique<PpdevPort>(base, node);
      if (node_there) real++;
    } else {
      dev = std::make_unique<NoPort>();
    }
    if (iobus_attach(base, 3, dev.get())) g_devices.push_back(std::move(dev));
  }
  return real;
}

int hostports_attach() {
  return hostports_attach_from("/proc/sys/dev/parport", "/dev", geteuid() == 0);
}
