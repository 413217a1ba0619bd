// sdl_library.h - SDL's process-wide state, held while the window or the
// audio output uses it.
//
// SDL keeps state beyond its subsystems (hints, its D-Bus connection, the
// logging and error buffers) that only SDL_Quit releases. The window and the
// audio output each hold a reference from their open to their close; the
// last one let go shuts SDL down, so a run leaves nothing of SDL behind
// (and a leak checker finds nothing). Both are opened and closed on the
// program's main thread.
#pragma once

namespace host {

void hold_sdl();
void release_sdl();

} // namespace host
