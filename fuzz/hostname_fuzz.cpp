// Fuzzes host file names: arbitrary bytes as the names of files on the disk
// and as the names of player files, through the CP437/UTF-8 conversions, the
// listing with its listed-name memory, the upload's player name and the
// download's plain-name rule.
//
// Input: two names, split at the first 0 byte (the second may be absent).
// Each that the host can hold becomes a file in the folder C:/d of a
// temporary drive, holding "file:" and its name. Then:
// - the CP437 text of a name turns into UTF-8 and back unchanged;
// - every listed name opens the file it was listed for, two names of the same
//   look included, and each host file is listed at most once;
// - an upload from the listed name stores that name on the player;
// - the first name, as a path below C:/d, resolves inside the drive; as a
//   player name that the download takes as plain, it is written into C:/d
//   itself, under a name that lists as the player name and opens that file.
// A broken property aborts.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "devicelink/crio.h"
#include "devicelink/names.h"
#include "fuzz/check.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/test_support.h"
#include "session/session.h"

namespace {

struct Harness {
  ScopedHeadless screen;
  ScopedFakeClock clock;
  TempDrive drive;
  std::string dir;  // host path of C:/d

  Harness() {
    drive.mkdir("d");
    dir = drive.host("d");
    if (dos::chdir("c:/d") != 0) abort();
  }
};

// Empties C:/d.
void empty(const std::string &dir) {
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(dir, ec))
    std::filesystem::remove_all(e.path(), ec);
}

// A name the host can hold in one folder: no "/", not "." or "..".
bool host_can_hold(const std::string &n) {
  return !n.empty() && n.size() < 256 && n.find('/') == std::string::npos && n != "." && n != "..";
}

// Creates host file dir/name holding `body`; false when the host refuses.
bool make_host_file(const std::string &dir, const std::string &name, const std::string &body) {
  int fd = ::open((dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return false;
  bool ok = ::write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size());
  ::close(fd);
  return ok;
}

// The bytes of the file at DOS path `path`, or "\x01" when it does not open.
std::string contents(const std::string &path) {
  FILE *f = dos::fopen(path.c_str(), "rb");
  if (!f) return "\x01";
  std::string s;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}

// The names a search of C:/d lists, in its order, but "." and "..".
std::vector<std::string> listing() {
  std::vector<std::string> names;
  dos::ffblk f;
  for (int r = dos::findfirst("c:/d/*.*", &f, dos::FA_HIDDEN | dos::FA_SYSTEM | dos::FA_DIREC);
       r == 0; r = dos::findnext(&f))
    if (strcmp(f.ff_name, ".") != 0 && strcmp(f.ff_name, "..") != 0) names.push_back(f.ff_name);
  return names;
}

int stop_at_first(int, int) {
  return 0;
}

// The player name an upload of the disk file listed as `listed` stores: the
// upload is stopped before its first block, so no port is needed.
std::string uploaded_name(const std::string &listed) {
  cRio->Initialize();
  char path[dos::MAXPATH];
  snprintf(path, sizeof path, "c:/d/%s", listed.c_str());
  cRio->TxFile(path, stop_at_first);
  if (cRio->m_cDirBlock.m_cDirHeader.m_usCountEntry != 1) return "\x01";
  const char *n = cRio->m_cDirBlock.m_acDirEntry[0].m_szName;
  return std::string(n, strnlen(n, CRIO_SIZE_NAME));
}

void conversions(const std::string &n) {
  // Every CP437 byte has its own character: the UTF-8 form is valid and turns back.
  const std::string u = cp437_to_utf8(n.c_str());
  FUZZ_CHECK(utf8_valid(u.c_str()) == 1);
  std::string back;
  FUZZ_CHECK(utf8_to_cp437(u.c_str(), &back) == 1 && back == n);
  // Any text: the CP437 form is never longer, and what it lists as reads
  // back exactly when it turns into the same host name.
  std::string c;
  utf8_to_cp437(n.c_str(), &c);
  FUZZ_CHECK(c.size() <= n.size());
}

// The first name as a path below C:/d and, when the download takes it as a
// plain name, as the file a download writes.
void paths(const Harness &hs, const std::string &n) {
  const std::string &root = hs.drive.root();
  std::string host;
  if (dos::host_path(("c:/d/" + n).c_str(), &host) == 0)
    FUZZ_CHECK(host == root || host.compare(0, root.size() + 1, root + "/") == 0);
  if (dos::host_path(n.c_str(), &host) == 0)
    FUZZ_CHECK(host == root || host.compare(0, root.size() + 1, root + "/") == 0);

  const std::string p = n.substr(0, CRIO_SIZE_NAME - 1);  // a player name's room
  char pc[CRIO_SIZE_NAME], why[2 * CRIO_SIZE_NAME];
  if (!pc_file_name(p.c_str(), pc, sizeof pc, why, sizeof why)) return;
  FUZZ_CHECK(dos::host_path(p.c_str(), &host) == 0);
  FUZZ_CHECK(host.size() > hs.dir.size() + 1 &&
             host.compare(0, hs.dir.size() + 1, hs.dir + "/") == 0);
  FUZZ_CHECK(host.find('/', hs.dir.size() + 1) == std::string::npos);
  empty(hs.dir);
  // 99 CP437 characters may need more UTF-8 bytes than a host name holds:
  // then the download cannot open its file, and says so.
  FILE *f = dos::fopen(p.c_str(), "wb");
  if (!f) {
    FUZZ_CHECK(host.size() - hs.dir.size() - 1 > 255);
    return;
  }
  fputs("download", f);
  fclose(f);
  const std::vector<std::string> names = listing();
  FUZZ_CHECK(names.size() == 1 && names[0] == p);
  FUZZ_CHECK(contents("c:/d/" + names[0]) == "download");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Harness hs;
  const std::string in(reinterpret_cast<const char *>(data), size);
  const size_t cut = in.find('\0');
  std::string a = in.substr(0, cut);
  std::string b = cut == std::string::npos ? "" : in.substr(cut + 1);
  b = b.substr(0, b.find('\0'));

  conversions(a);
  empty(hs.dir);
  std::vector<std::string> made;
  for (const std::string &n : {a, b})
    if (host_can_hold(n) && make_host_file(hs.dir, n, "file:" + n)) made.push_back("file:" + n);

  const std::vector<std::string> names = listing();
  FUZZ_CHECK(names.size() <= made.size());
  if (made.size() == 1) FUZZ_CHECK(names.size() == 1);
  std::vector<std::string> opened;
  for (const std::string &l : names) {
    const std::string body = contents("c:/d/" + l);
    bool ours = false;
    for (const std::string &m : made) ours = ours || body == m;
    FUZZ_CHECK(ours);
    for (const std::string &o : opened) FUZZ_CHECK(o != body);  // each host file listed once
    opened.push_back(body);
    dos::stat_t st;
    FUZZ_CHECK(dos::stat(("c:/d/" + l).c_str(), &st) == 0 &&
               st.st_size == static_cast<int64_t>(body.size()));
    if (l.size() < CRIO_SIZE_NAME) FUZZ_CHECK(uploaded_name(l) == l);
  }

  paths(hs, a);
  return 0;
}
