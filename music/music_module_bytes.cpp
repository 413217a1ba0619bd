// The length of the project's module (music_module.cpp, made by
// tools/make_music.py): 14,259 bytes of module and 13 zero bytes. A board's
// own intro defines both in its generated music_module.cpp instead.
#include "music_module.h"

const uint16_t music_module_bytes = 14272;
