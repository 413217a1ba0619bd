#include "host/sdl_library.h"

#include <SDL2/SDL.h>

#include <mutex>

namespace host {

namespace {

std::mutex sdl_mutex;
int sdl_holders = 0;

} // namespace

void hold_sdl()
{
    std::lock_guard lock(sdl_mutex);
    ++sdl_holders;
}

void release_sdl()
{
    std::lock_guard lock(sdl_mutex);
    if (sdl_holders > 0 && --sdl_holders == 0) SDL_Quit();
}

} // namespace host

#if defined(__SANITIZE_ADDRESS__)
// The leak checker of the sanitizer build: SDL's video start asks libdbus
// for the session bus; with no bus running and no dbus-launch installed
// (as on a build machine), libdbus's failed attempt to start one keeps a
// read buffer that nothing can free. That is libdbus's alone.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}
// ... and says nothing of it on standard error.
extern "C" const char* __lsan_default_options()
{
    return "print_suppressions=0";
}
#endif
