// The audio module's table: the one symbol it shows the program.
#include <type_traits>

#include "audio/decode.h"
#include "audio/encode.h"
#include "audio/libs.h"
#include "audio/loudness.h"
#include "audio/probe.h"
#include "audio/resample.h"
#include "audio/tags.h"

// What crosses the table is plain data (libs.h): its size and the version
// are all there is to check.
static_assert(std::is_trivially_copyable_v<AudioProbe> && std::is_trivially_copyable_v<AudioTags> &&
              std::is_trivially_copyable_v<Decoder> && std::is_trivially_copyable_v<Mp3Encoder> &&
              std::is_trivially_copyable_v<Resampler> &&
              std::is_trivially_copyable_v<LoudnessMeter>);

// The extern "C" linkage leaves the symbol's name unmangled, so it can be looked up by its plain
// text, and it gives this const external linkage, which a namespace-scope const lacks by default
// in C++. Default visibility exports it even when the module is built with hidden symbols. Each
// size is taken as this module was compiled, so a struct that grew on one side shows as a
// mismatch, but two same-size fields swapped leave the sizes equal and only the version can tell.
// Initializers must follow the order AudioLibs declares its members in; a pointer left out would
// be null.
extern "C" __attribute__((visibility("default"))) const AudioLibs zuna_audio_libs = {
    .version = AUDIO_LIBS_VERSION,
    .probe_size = sizeof(AudioProbe),
    .tags_size = sizeof(AudioTags),
    .decoder_size = sizeof(Decoder),
    .encoder_size = sizeof(Mp3Encoder),
    .resampler_size = sizeof(Resampler),
    .meter_size = sizeof(LoudnessMeter),
    .probe = lib_probe,
    .read_tags = lib_read_tags,
    .decoder_open = lib_decoder_open,
    .decoder_read = lib_decoder_read,
    .decoder_close = lib_decoder_close,
    .container_frames = lib_container_frames,
    .encoder_open = lib_encoder_open,
    .encoder_encode = lib_encoder_encode,
    .encoder_flush = lib_encoder_flush,
    .encoder_close = lib_encoder_close,
    .resampler_open = lib_resampler_open,
    .resampler_process = lib_resampler_process,
    .resampler_close = lib_resampler_close,
    .true_peak_open = lib_true_peak_open,
    .true_peak_add = lib_true_peak_add,
    .true_peak_result = lib_true_peak_result,
    .true_peak_close = lib_true_peak_close,
};
