// The progress hook: the routine the link calls before each block.
#include "devicelink/progress.h"

namespace {

void no_progress(int, int) {}

ProgressHook g_hook = no_progress;

}  // namespace

void set_progress_hook(ProgressHook hook) {
  g_hook = hook ? hook : no_progress;
}

ProgressHook progress_hook() {
  return g_hook;
}

void call_progress_hook(int fait, int afaire) {
  g_hook(fait, afaire);
}

int progress_step(int (*pfProgress)(int, int), int fait, int afaire) {
  g_hook(fait, afaire);
  return pfProgress ? pfProgress(fait, afaire) != 0 : 1;
}
