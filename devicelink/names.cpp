// The player's rules for a file name.
#include "devicelink/names.h"

#include <cstdio>
#include <cstring>

#include "devicelink/crio.h"
#include "platform/dos.h"

int name_storable(const char *name, char *why, size_t n) {
  size_t len = strlen(name);
  if (len == 0) {
    snprintf(why, n, "no file name to store on the device");
    return 0;
  }
  if (len >= CRIO_SIZE_NAME) {
    // The name's end is what tells it apart: a reason that cannot hold all
    // of it shows "..." and as much of its end as fits.
    const char *format = "name of '%s%s' too long for the device (%d characters at most)";
    int fixed = snprintf(nullptr, 0, format, "...", "", CRIO_SIZE_NAME - 1);
    size_t room = n > static_cast<size_t>(fixed) + 1 ? n - 1 - static_cast<size_t>(fixed) : 0;
    const bool cut = len > room;
    snprintf(why, n, format, cut ? "..." : "", cut ? name + len - room : name, CRIO_SIZE_NAME - 1);
    return 0;
  }
  return 1;
}

int names_alike(const char *a, const char *b) {
  return dos::stricmp(a, b) == 0 ? 1 : 0;
}

int pc_file_name(const char *name, char *out, size_t out_size, char *why, size_t why_size) {
  // The download finds the player's file by the last part of the PC path
  // (dos::last_part): a name whose last part is all of it is that file's
  // own, and a name of a directory or of another place never is one.
  const bool plain = name[0] != 0 && strcmp(name, ".") != 0 && strcmp(name, "..") != 0 &&
                     strcmp(dos::last_part(name), name) == 0;
  if (!plain || strlen(name) >= out_size) {
    snprintf(why, why_size, "cannot copy '%s': not a plain file name", name);
    if (out_size > 0) out[0] = 0;
    return 0;
  }
  snprintf(out, out_size, "%s", name);
  return 1;
}
