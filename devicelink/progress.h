// The one call from the device link up into the user interface: before each
// 32 KB block of an upload or download the link object calls the progress
// hook, which the program sets at start-up to ui's refresh_indic (the progress
// window). Until one is set the hook does nothing; tests set a recording one.
#pragma once

/// A progress routine: called before block `fait` (from 0) of `afaire`.
using ProgressHook = void (*)(int fait, int afaire);

/// Makes `hook` the progress routine (nullptr: the no-op default).
void set_progress_hook(ProgressHook hook);
/// The progress routine set (a no-op one when none is).
ProgressHook progress_hook();
/// Calls the progress routine set, before block `fait` of `afaire`.
void call_progress_hook(int fait, int afaire);
/// The calls before block `fait` of `afaire`: the progress routine first, then
/// the caller's callback `pfProgress` (when not null). 0 when that callback
/// asks to stop, else 1.
int progress_step(int (*pfProgress)(int, int), int fait, int afaire);
