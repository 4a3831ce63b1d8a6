// The two library decoders: libsndfile for FLAC, Ogg Vorbis, Opus, WAV and
// AIFF, libmpg123 for MPEG audio; and TagLib's reading of a container's
// length for what the ffmpeg program decodes.
#include <mpg123.h>
#include <sndfile.h>
#include <taglib/audioproperties.h>
#include <taglib/fileref.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/decode.h"
#include "audio/libs.h"

namespace {

// Each channel's speaker as libsndfile names it (WAV's channel mask, CAF's
// and AIFF's layouts), or for Ogg Vorbis and Opus their own fixed order.
void speakers_of_sndfile(Decoder *d, SNDFILE *sf, int format) {
  // The index is the channel number libsndfile reports, from 0 (no valid position) to 22; several
  // numbers share one speaker, so 2 and 5 both give SPK_FL. An entry of 0 leaves the channel's
  // speaker unknown.
  static const uint32_t by_map[] = {
      0,      SPK_FC,  SPK_FL,  SPK_FR,  SPK_FC,  SPK_FL,  SPK_FR,  SPK_FC,
      SPK_BC, SPK_BL,  SPK_BR,  SPK_LFE, SPK_FLC, SPK_FRC, SPK_SL,  SPK_SR,
      SPK_TC, SPK_TFL, SPK_TFR, SPK_TFC, SPK_TBL, SPK_TBR, SPK_TBC,
  };
  // The table relies on libsndfile's numbering, so four entries spread over it are pinned here: a
  // shifted enum stops the build rather than silently swapping speakers.
  static_assert(SF_CHANNEL_MAP_LEFT == 2 && SF_CHANNEL_MAP_REAR_CENTER == 8 &&
                SF_CHANNEL_MAP_LFE == 11 && SF_CHANNEL_MAP_TOP_REAR_CENTER == 22);
  int map[DEC_MAX_CHANNELS] = {};
  // Mono and stereo keep their speakers at 0, since both fixed orders agree for those counts. Both
  // arrays hold DEC_MAX_CHANNELS entries, so the channel count must have been checked before this
  // call. Map values outside the table become 0.
  if (d->channels > 2 &&
      sf_command(sf, SFC_GET_CHANNEL_MAP_INFO, map, static_cast<int>(sizeof(int)) * d->channels))
    for (int c = 0; c < d->channels; c++)
      d->speakers[c] = map[c] > 0 && map[c] < static_cast<int>(sizeof by_map / sizeof by_map[0])
                           ? by_map[map[c]]
                           : 0;
  // Consulted by decoder_speaker_order only when no channel has a speaker set; a map found above
  // takes precedence.
  d->vorbis_order = (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG &&
                    ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS ||
                     (format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS);
}

int open_sndfile(Decoder *d, const char *path, char *why, size_t n) {
  SF_INFO info;
  // libsndfile expects the format field to be 0 when a file is opened for reading.
  memset(&info, 0, sizeof info);
  SNDFILE *sf = sf_open(path, SFM_READ, &info);
  if (!sf) {
    snprintf(why, n, "cannot be decoded: %s", sf_strerror(nullptr));
    return 0;
  }
  // The limits are tested before anything is stored in the decoder, so a refused file leaves the
  // handle null and decoder_close has nothing to free.
  if (info.channels < 1 || info.channels > DEC_MAX_CHANNELS || info.samplerate < DEC_MIN_RATE ||
      info.samplerate > DEC_MAX_RATE) {
    sf_close(sf);
    snprintf(why, n, "cannot be decoded: %d channels at %d Hz are beyond what the converter takes",
             info.channels, info.samplerate);
    return 0;
  }
  d->handle = sf;
  d->rate = info.samplerate;
  d->channels = info.channels;
  speakers_of_sndfile(d, sf, info.format);
  // A count of 0 or of 2^40 and more (about 265 days at 48 kHz) is taken as unknown, so callers
  // never see an absurd length.
  d->frames = (info.frames > 0 && info.frames < (static_cast<sf_count_t>(1) << 40))
                  ? static_cast<int64_t>(info.frames)
                  : -1;
  return 1;
}

int open_mpg123(Decoder *d, const char *path, int length, char *why, size_t n) {
  int err = MPG123_OK;
  mpg123_handle *mh = mpg123_new(nullptr, &err);
  if (!mh) {
    snprintf(why, n, "cannot be decoded: %s", mpg123_plain_strerror(err));
    return 0;
  }
  // Quiet keeps the library's own messages off stderr; errors reach the caller through `why`
  // instead.
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_FLOAT, 0.0);
  // The accepted formats are cleared, then filled with 32-bit float alone, at each rate the
  // library supports, so the first frame picks the rate and channels but not the sample type.
  mpg123_format_none(mh);
  const long *rates = nullptr;
  size_t nrates = 0;
  mpg123_rates(&rates, &nrates);
  for (size_t i = 0; i < nrates; i++)
    mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
  long rate = 0;
  int channels = 0, enc = 0;
  if (mpg123_open(mh, path) != MPG123_OK ||
      mpg123_getformat(mh, &rate, &channels, &enc) != MPG123_OK || enc != MPG123_ENC_FLOAT_32 ||
      channels < 1 || channels > 2) {
    snprintf(why, n, "cannot be decoded: %s", mpg123_strerror(mh));
    mpg123_delete(mh);
    return 0;
  }
  // Frames of another rate or channel count than the first are decoded to
  // the first one's (libmpg123 resamples and mixes them); mpg123_length
  // then counts their own samples, so such a stream's length is not known.
  mpg123_format_none(mh);
  mpg123_format(mh, rate, channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_FLOAT_32);
  if (d->kind == DEC_MPEG_PARTS) length = 0;
  // Without the scan, mpg123_length may be only an estimate from the first frames or the headers.
  if (length) mpg123_scan(mh);
  off_t len = length ? mpg123_length(mh) : -1;
  d->handle = mh;
  d->rate = static_cast<int>(rate);
  d->channels = channels;
  // Errors are negative and an empty stream gives 0; both become -1, unknown.
  d->frames = len > 0 ? static_cast<int64_t>(len) : -1;
  return 1;
}

long read_mpg123(Decoder *d, float *out, long max, char *why, size_t n) {
  mpg123_handle *mh = static_cast<mpg123_handle *>(d->handle);
  // A whole number of sample frames: 1024 stereo frames ask for 1024 * 2 * 4 = 8192 bytes.
  const size_t bytes = static_cast<size_t>(max) * d->channels * sizeof(float);
  for (;;) {
    size_t done = 0;
    int rc = mpg123_read(mh, reinterpret_cast<unsigned char *>(out), bytes, &done);
    // A format notice is not an error in itself. If the format matches the one opened, any samples
    // that came with it are returned.
    if (rc == MPG123_NEW_FORMAT) {
      long rate = 0;
      int channels = 0, enc = 0;
      mpg123_getformat(mh, &rate, &channels, &enc);
      if (rate != d->rate || channels != d->channels || enc != MPG123_ENC_FLOAT_32) {
        snprintf(why, n, "decoding failed: the stream changes its format midway");
        return -1;
      }
      // Returning 0 here would tell the caller the stream had ended, so it reads again.
      if (done == 0) continue;
    }
    // The last samples can arrive together with MPG123_DONE; they are returned first, and the next
    // call reports the end.
    if (rc == MPG123_DONE && done == 0) return 0;
    if (rc != MPG123_OK && rc != MPG123_DONE && rc != MPG123_NEW_FORMAT) {
      snprintf(why, n, "decoding failed: %s", mpg123_strerror(mh));
      return -1;
    }
    // Bytes become sample frames: 9216 bytes of stereo float are 9216 / 8 = 1152 frames.
    return static_cast<long>(done / (d->channels * sizeof(float)));
  }
}

}  // namespace

// The kind must already be set in the decoder, as decoder_start does; the read and close functions
// choose the library by it too, so it must not change while the handle is open.
int lib_decoder_open(Decoder *d, const char *path, int length, char *why, size_t n) {
  if (d->kind == DEC_SNDFILE) return open_sndfile(d, path, why, n);
  if (d->kind == DEC_MPG123 || d->kind == DEC_MPEG_PARTS)
    return open_mpg123(d, path, length, why, n);
  snprintf(why, n, "cannot be decoded: no library decoder of kind %d", d->kind);
  return 0;
}

long lib_decoder_read(Decoder *d, float *out, long max, char *why, size_t n) {
  if (d->kind == DEC_SNDFILE) {
    SNDFILE *sf = static_cast<SNDFILE *>(d->handle);
    // Counts sample frames, not single floats, so `out` needs room for max * channels values.
    sf_count_t k = sf_readf_float(sf, out, max);
    // libsndfile can return 0 both at the end and on a failure; only sf_error tells them apart.
    if (k < 0 || (k == 0 && sf_error(sf) != SF_ERR_NO_ERROR)) {
      snprintf(why, n, "decoding failed: %s", sf_strerror(sf));
      return -1;
    }
    return static_cast<long>(k);
  }
  if (d->kind == DEC_MPG123 || d->kind == DEC_MPEG_PARTS) return read_mpg123(d, out, max, why, n);
  snprintf(why, n, "decoding failed: no library decoder of kind %d", d->kind);
  return -1;
}

void lib_decoder_close(Decoder *d) {
  if (d->kind == DEC_SNDFILE && d->handle)
    sf_close(static_cast<SNDFILE *>(d->handle));
  else if ((d->kind == DEC_MPG123 || d->kind == DEC_MPEG_PARTS) && d->handle)
    mpg123_delete(static_cast<mpg123_handle *>(d->handle));
  // Cleared so that a second close finds nothing to free.
  d->handle = nullptr;
}

// The result is only as fine as TagLib's milliseconds: at 48 kHz one of them spans 48 frames, so
// the count can differ slightly from what is decoded.
int64_t lib_container_frames(const char *path, int rate) {
  TagLib::FileRef f(path, true, TagLib::AudioProperties::Accurate);
  if (f.isNull() || !f.audioProperties()) return -1;
  long ms = f.audioProperties()->lengthInMilliseconds();
  if (ms <= 0) return -1;
  // Rounded to the nearest frame: 1234 ms at 44100 Hz is 54419.4, giving 54419.
  return static_cast<int64_t>(llround(static_cast<double>(ms) * rate / 1000.0));
}
