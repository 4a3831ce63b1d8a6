// Parts of the program kept in a shared module of its own, loaded when first
// needed: the program starts without them, and without the libraries they
// bring.
#pragma once

#include <cstddef>

/// The address of `symbol` in the module file `file` (a bare name, such as
/// "zuna-audio.so"), looked for only in the program's own folders: the
/// folder of the running program, then `ZUNA_MODULE_DIR` taken from there
/// (where the package installs it). A module that is part of the process
/// already (a test program links it in) is used as it is. Null when it
/// cannot be loaded or lacks the symbol, with the reason in `why`.
void *module_symbol(const char *file, const char *symbol, char *why, size_t n);
