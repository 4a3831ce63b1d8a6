// What an upload of one PC file sends, by the probe's verdict: the bytes of
// a file that is no music, as today; the audio frames of a stream the player
// plays (its tags stay on the PC); nothing, with the reason, for a file
// named as music that holds no audio, or audio the player cannot play.
// The screen's F5 and the command line's put and sync decide by it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "audio/probe.h"

enum UploadKind {
  UPLOAD_BYTES,      // no music: every byte
  UPLOAD_AUDIO,      // a stream the player plays: its audio frames (every byte with keep_tags)
  UPLOAD_NOT_AUDIO,  // named as music, or looks like audio, but no stream: refused unless as is
  UPLOAD_CONVERT,    // audio the player cannot play as it is: refused with the reason
  UPLOAD_UNPROBED,   // named as music, but the audio module cannot be loaded: refused
};

struct UploadPlan {
  int kind;        // UPLOAD_*
  bool music;      // named as music (a macOS "._" file aside), or holds audio: a song of a folder
  int64_t offset;  // the first byte sent
  int64_t length;  // bytes sent; -1: to the file's end
  bool converts;   // an upload converts it (upload_converts)
  bool damaged;    // to convert, but its decoding was found to stop short: refused, `why` says it
  AudioProbe probe;
  char why[320];  // a refusal, naming the file: "x.mp3 is not an MPEG audio stream"
};

/// Whether an upload converts the probed file named `name`: audio the player
/// cannot play, or a file the probe finds no audio in whose name is that of a
/// format the converter reads (.wma, .ape, ...: the ffmpeg program decodes it).
bool upload_converts(const AudioProbe &p, const char *name);

/// The stretches inside [offset, offset + length) that the upload leaves out
/// (PcFileSource::LeaveOut): the tags and junk between a playing stream's
/// frames; none for anything else.
std::vector<std::pair<int64_t, int64_t>> upload_gaps(const UploadPlan &p);

/// The plan for the PC file at DOS path `path`, named `file` in messages.
/// `keep_tags` sends a playing stream's bytes as they are. A file that
/// cannot be read gets UPLOAD_BYTES: the upload then says why it fails.
void plan_upload(const char *path, const char *file, bool keep_tags, UploadPlan *p);
