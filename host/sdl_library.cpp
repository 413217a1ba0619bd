#include "host/sdl_library.h"

#include <SDL2/SDL.h>

#include <dlfcn.h>

#include <mutex>

namespace host {

namespace {

std::mutex sdl_mutex;
int sdl_holders = 0;

// SDL_Quit closes SDL's own D-Bus connections, but libdbus keeps global
// caches until dbus_shutdown, which a library leaves to the program that
// loaded it (SDL does it itself only from 2.30 on, behind a hint). Once SDL
// is shut down nothing in this program talks D-Bus, so the caches go too.
// libdbus is looked up only if it is already loaded (SDL loads it itself).
void shut_down_dbus(void* dbus)
{
    if (!dbus) return;
    using Shutdown = void (*)();
    if (auto shutdown = reinterpret_cast<Shutdown>(dlsym(dbus, "dbus_shutdown"))) shutdown();
    dlclose(dbus);
}

} // namespace

void hold_sdl()
{
    std::lock_guard lock(sdl_mutex);
    ++sdl_holders;
}

void release_sdl()
{
    std::lock_guard lock(sdl_mutex);
    if (sdl_holders == 0 || --sdl_holders > 0) return;
    // Held across SDL_Quit, which unloads the copy it opened itself.
    void* dbus = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_NOLOAD);
    SDL_Quit();
    shut_down_dbus(dbus);
}

} // namespace host
