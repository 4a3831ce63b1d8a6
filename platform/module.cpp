// Loads a module of the program from the program's own folders, never from
// a path the environment names: what it runs is what was installed with it.
#include "platform/module.h"

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#ifndef ZUNA_MODULE_DIR
#error "ZUNA_MODULE_DIR: where the package puts modules, from the programs' folder"
#endif

namespace {

// The folder of the running program, "" when /proc does not say.
std::string program_folder() {
  char buf[PATH_MAX];
  ssize_t len = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (len <= 0) return "";
  buf[len] = 0;
  char *slash = strrchr(buf, '/');
  if (!slash) return "";
  *slash = 0;
  return buf;
}

}  // namespace

void *module_symbol(const char *file, const char *symbol, char *why, size_t n) {
  if (void *linked = dlsym(RTLD_DEFAULT, symbol)) return linked;
  const std::string dir = program_folder();
  if (dir.empty()) {
    snprintf(why, n, "the module %s cannot be found: the program's folder is not known", file);
    return nullptr;
  }
  for (const std::string &path : {dir + "/" + file, dir + "/" + ZUNA_MODULE_DIR + "/" + file}) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue;
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      const char *e = dlerror();
      snprintf(why, n, "the module %s cannot be loaded: %s", path.c_str(), e ? e : "?");
      return nullptr;
    }
    void *s = dlsym(h, symbol);
    if (!s) {
      snprintf(why, n, "the module %s is not this program's (it has no %s)", path.c_str(), symbol);
      dlclose(h);
      return nullptr;
    }
    return s;  // kept loaded for the rest of the run
  }
  snprintf(why, n, "the module %s is missing beside the program and in %s: reinstall Zuna", file,
           ZUNA_MODULE_DIR);
  return nullptr;
}
