// The ppdev stand-in: node files, open descriptors and the driver's ioctl rules.
#include "fakeppdev/fakeppdev.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "emulator/player.h"

namespace {

constexpr uint8_t CONTROL_LINES = 0x0F;  // STROBE, AUTOFD, INIT, SELECT IN
// Kept in Port::control beside the four lines, but PPRCONTROL masks it out of what a caller reads
// back.
constexpr uint8_t CONTROL_REVERSE = 0x20;
constexpr uint8_t CONTROL_INITIAL = 0x0C;  // the PC port's state of a new device
// Bounds files_, which is indexed by descriptor number; open() refuses a higher number with
// EMFILE.
constexpr size_t MAX_FDS = 65536;

// The call table holds plain function pointers with no object argument, so the installed_
// functions reach their object through this. It must be set while they are in the table.
FakePpdev *g_installed = nullptr;

int installed_open(const char *path, int flags) {
  return g_installed->open(path, flags);
}
int installed_ioctl(int fd, unsigned long request, void *arg) {
  return g_installed->ioctl(fd, request, arg);
}
int installed_close(int fd) {
  return g_installed->close(fd);
}

int fail(int e) {
  errno = e;
  return -1;
}

// Matches whole words only: in "help lp" the hit for "lp" at index 2 is rejected because 'e'
// precedes it, and the search goes on to index 5.
bool has_word(const std::string &words, const char *w) {
  size_t n = strlen(w);
  for (size_t i = words.find(w); i != std::string::npos; i = words.find(w, i + 1)) {
    bool starts = i == 0 || strchr(" \t\n", words[i - 1]);
    bool ends = i + n == words.size() || strchr(" \t\n", words[i + n]);
    if (starts && ends) return true;
  }
  return false;
}

}  // namespace

// The port behind a node: its registers outlive the descriptors.
struct FakePpdev::Port {
  // The full node path, which port_of() compares to find the port again.
  std::string name;
  bool player = false;
  bool lp = false;
  uint8_t control = CONTROL_INITIAL;  // as written to the port, bit 5 included
  uint8_t data = 0;
};

// One open descriptor, as the driver's per-file state.
struct FakePpdev::File {
  Port *port;
  bool exclusive = false;
  bool registered = false;  // the driver registers its device at the first claim
  bool claimed = false;
  uint8_t saved_control = CONTROL_INITIAL;
};

FakePpdev::FakePpdev(std::string dev_dir, HostPortCalls real)
    : dev_dir_(std::move(dev_dir)), real_(real) {}

// Leaves the call table first, so that no installed call can reach a dying object, then closes the
// descriptors still open.
FakePpdev::~FakePpdev() {
  uninstall();
  for (size_t fd = 0; fd < files_.size(); fd++)
    if (files_[fd]) real_.close(static_cast<int>(fd));
}

// Keeps the pointer without taking ownership, so the device must outlive its use here.
void FakePpdev::plug(PortDevice *player, uint16_t base) {
  player_ = player;
  player_base_ = base;
}

FakePpdev::Port *FakePpdev::port_of(const std::string &name, const std::string &words) {
  Port *p = nullptr;
  for (const std::unique_ptr<Port> &q : ports_)
    if (q->name == name) p = q.get();
  if (!p) {
    ports_.push_back(std::make_unique<Port>());
    p = ports_.back().get();
    p->name = name;
  }
  // Taken afresh at each open, so an edited node file also changes the port for descriptors
  // already open on it. The registers are left alone.
  p->player = has_word(words, "player");
  p->lp = has_word(words, "lp");
  return p;
}

int FakePpdev::open(const char *path, int flags) {
  const std::string prefix = dev_dir_ + "/parport";
  const char *num = strncmp(path, prefix.c_str(), prefix.size()) == 0 ? path + prefix.size() : "";
  // Only digits may follow the prefix: "parport0" is a node, while "parport" and "parport0x" go to
  // the system.
  if (!*num || strspn(num, "0123456789") != strlen(num)) return real_.open(path, flags);

  // The node file says what the node is like.
  int nf = real_.open(path, O_RDONLY | O_CLOEXEC);
  if (nf < 0) return fail(ENOENT);
  char text[256];
  ssize_t got = read(nf, text, sizeof text - 1);
  real_.close(nf);
  // A failed or empty read gives no words, hence an empty port. Words beyond the first 255 bytes
  // are not seen.
  std::string words(text, got > 0 ? static_cast<size_t>(got) : 0);
  if (has_word(words, "eacces")) return fail(EACCES);
  if (has_word(words, "ebusy")) return fail(EBUSY);

  // A descriptor of the system's stands for the open node, so its number
  // cannot collide with any other.
  int fd = real_.open("/dev/null", O_RDWR | (flags & O_CLOEXEC));
  if (fd < 0) return -1;
  if (static_cast<size_t>(fd) >= MAX_FDS) {
    real_.close(fd);
    return fail(EMFILE);
  }
  if (files_.size() <= static_cast<size_t>(fd)) files_.resize(static_cast<size_t>(fd) + 1);
  files_[static_cast<size_t>(fd)] = std::make_unique<File>(File{port_of(path, words)});
  return fd;
}

FakePpdev::File *FakePpdev::file(int fd) const {
  if (fd < 0 || static_cast<size_t>(fd) >= files_.size()) return nullptr;
  return files_[static_cast<size_t>(fd)].get();
}

bool FakePpdev::owns(int fd) const {
  return file(fd) != nullptr;
}

int FakePpdev::close(int fd) {
  File *f = file(fd);
  if (!f) return real_.close(fd);
  // Closing releases a claim, as the driver's release does.
  if (f->claimed) f->saved_control = f->port->control;
  // The entry goes before the real close, which frees the number for reuse. f is invalid from here
  // on, but the Port and its registers stay.
  files_[static_cast<size_t>(fd)].reset();
  return real_.close(fd);
}

int FakePpdev::ioctl(int fd, unsigned long request, void *arg) {
  File *f = file(fd);
  if (!f) return real_.ioctl(fd, request, arg);
  // Counted before serving, so refused requests count too.
  ioctls_++;
  return serve(*f, request, arg);
}

// Every control change passes through here, so the stored value and the device stay in step.
// Without a player only the stored value changes.
void FakePpdev::write_control(Port &p, uint8_t value) {
  p.control = value;
  if (p.player && player_) {
    accesses_++;
    player_->out(static_cast<uint16_t>(player_base_ + 2), value);
  }
}

int FakePpdev::serve(File &f, unsigned long request, void *arg) {
  Port &p = *f.port;
  // What the driver serves unclaimed.
  switch (request) {
    case PPEXCL:
      // Once registered, the mode is fixed: PPEXCL succeeds only if it was already exclusive.
      if (f.registered) return f.exclusive ? 0 : fail(EINVAL);
      f.exclusive = true;
      return 0;
    case PPCLAIM:
      if (f.claimed) return 0;
      if (!f.registered) {
        // An exclusive device cannot register beside the printer driver's.
        if (f.exclusive && p.lp) return fail(ENXIO);
        f.registered = true;
      }
      f.claimed = true;
      // CONTROL_INITIAL on a first claim, otherwise the value kept by PPRELEASE.
      write_control(p, f.saved_control);
      return 0;
    default:
      break;
  }
  if (!f.claimed) return fail(EINVAL);
  if (request == PPRELEASE) {
    // Bit 5 is saved as well, so the next claim restores the direction. The release itself writes
    // nothing to the port.
    f.saved_control = p.control;
    f.claimed = false;
    return 0;
  }

  auto *byte = static_cast<unsigned char *>(arg);
  bool live = p.player && player_;
  switch (request) {
    case PPRSTATUS:
      if (!arg) return fail(EFAULT);
      if (live) accesses_++;
      *byte = live ? player_->in(static_cast<uint16_t>(player_base_ + 1)) : EMU_STATUS_SILENT;
      return 0;
    case PPRDATA:
      if (!arg) return fail(EFAULT);
      if (live) accesses_++;
      *byte = live ? player_->in(player_base_) : p.data;
      return 0;
    case PPWDATA:
      if (!arg) return fail(EFAULT);
      // Remembered even without a player, so PPRDATA on an empty port returns the last byte
      // written.
      p.data = *byte;
      if (live) {
        accesses_++;
        player_->out(player_base_, *byte);
      }
      return 0;
    case PPRCONTROL:
      if (!arg) return fail(EFAULT);
      *byte = p.control & CONTROL_LINES;
      return 0;
    case PPWCONTROL: {
      if (!arg) return fail(EFAULT);
      // Bit 5 turns the data lines around; nothing here turns them back.
      uint8_t dir = (*byte & CONTROL_REVERSE) ? CONTROL_REVERSE : (p.control & CONTROL_REVERSE);
      // With control at 0x2C, writing 0x00 gives 0x20: the lines clear but the direction stays.
      write_control(p, static_cast<uint8_t>(dir | (*byte & CONTROL_LINES)));
      return 0;
    }
    case PPFCONTROL: {
      if (!arg) return fail(EFAULT);
      const auto *frob = static_cast<const ppdev_frob_struct *>(arg);
      uint8_t c = p.control;
      // Unlike PPWCONTROL, this can also clear bit 5, when the mask has it and the value does not.
      if (frob->mask & CONTROL_REVERSE)
        c = static_cast<uint8_t>((c & ~CONTROL_REVERSE) | (frob->val & CONTROL_REVERSE));
      uint8_t mask = frob->mask & CONTROL_LINES;
      // Clears the masked lines, then sets them from val. Control 0x04 with mask 0xC8 and val
      // 0xFF: the mask shrinks to 0x08 and the result is 0x0C.
      c = static_cast<uint8_t>((c & ~mask) ^ (frob->val & mask));
      write_control(p, c);
      return 0;
    }
    case PPDATADIR: {
      if (!arg) return fail(EFAULT);
      // The argument is an int here, not a byte; any nonzero value means reverse.
      int reverse = *static_cast<const int *>(arg);
      write_control(p, static_cast<uint8_t>((p.control & ~CONTROL_REVERSE) |
                                            (reverse ? CONTROL_REVERSE : 0)));
      return 0;
    }
    default:
      return fail(EINVAL);
  }
}

void FakePpdev::install() {
  g_installed = this;
  g_hostport_calls = HostPortCalls{installed_open, installed_ioctl, installed_close};
}

void FakePpdev::uninstall() {
  if (g_installed != this) return;
  g_installed = nullptr;
  g_hostport_calls = hostports_system_calls();
}
