// Which file names stand for music, whatever their content.
#pragma once

/// 1 when the name's extension is one of music: MPEG audio (.mp3, .mp2,
/// .mpa) or a format the player cannot play but a converter reads (.flac,
/// .ogg, .opus, .wav, .aiff, .m4a, ...); letter case aside. Else 0.
int audio_named_as_music(const char *name);
