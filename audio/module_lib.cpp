// The audio module's table: the one symbol it shows the program.
#include "audio/decode.h"
#include "audio/encode.h"
#include "audio/libs.h"
#include "audio/probe.h"
#include "audio/tags.h"

extern "C" __attribute__((visibility("default"))) const AudioLibs zuna_audio_libs = {
    AUDIO_LIBS_VERSION, sizeof(AudioProbe), sizeof(AudioTags),    sizeof(Decoder),
    sizeof(Mp3Encoder), lib_probe,          lib_read_tags,        lib_decoder_open,
    lib_decoder_read,   lib_decoder_close,  lib_container_frames, lib_encoder_open,
    lib_encoder_encode, lib_encoder_flush,  lib_encoder_close,
};
