// The one call from the device link up into the user interface: before each
// 32 KB block of an upload or download the link object repaints the progress
// window. The UI layer (ui/progress.cpp) provides refresh_indic; the device
// link's own tests provide a recording one.
#pragma once

/// Repaints the transfer window before block `fait` (from 0) of `afaire`.
void refresh_indic(int fait, int afaire);
