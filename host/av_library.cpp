// av_library.cpp - opening the encoding libraries on first use.
#include "host/av_library.h"

#include <dlfcn.h>

#include <mutex>

namespace host {

namespace {

// Fills one table of function pointers from shared libraries opened at run time, so the program
// starts without them. The first call to load_av_library runs load, which walks the function list,
// opens each library when its first function comes up and looks the function up by name. The
// outcome stays in loaded and load_error, and av() then hands out the table without checking
// either.
AvLibrary library;
bool loaded = false;
std::string load_error;

// The library's file as the program was built against it, e.g.
// libavcodec.so.59 (the major version is its interface's).
std::string soname(const char* name, int major)
{
    return "lib" + std::string(name) + ".so." + std::to_string(major);
}

void load()
{
    struct Library {
        const char* name;
        int major;
        void* handle;
    };
    Library libraries[] = {{"avutil", LIBAVUTIL_VERSION_MAJOR, nullptr},
                           {"avcodec", LIBAVCODEC_VERSION_MAJOR, nullptr},
                           {"avformat", LIBAVFORMAT_VERSION_MAJOR, nullptr},
                           {"swscale", LIBSWSCALE_VERSION_MAJOR, nullptr}};
    auto open = [&](const char* name) -> void* {
        for (Library& l : libraries) {
            if (std::string(l.name) != name) continue;
            // A null handle means not opened yet, so avutil's fifteen functions share one dlopen.
            if (!l.handle) {
                // Kept open for the rest of the run: encoders' threads and
                // the libraries' own state outlive any one recording.
                l.handle = dlopen(soname(l.name, l.major).c_str(), RTLD_NOW | RTLD_LOCAL);
                if (!l.handle) {
                    // dlerror clears its message when read, so it is called once and the result
                    // kept.
                    const char* why = dlerror();
                    load_error = why ? why : soname(l.name, l.major) + ": cannot be opened";
                }
            }
            return l.handle;
        }
        return nullptr;
    };
// The first failure leaves load_error set, which skips every later entry and keeps the first
// reason.
#define BBS_AV_TAKE(lib, name)                                                                                        \
    if (load_error.empty()) {                                                                                         \
        if (void* handle = open(#lib)) {                                                                              \
            library.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                                 \
            if (!library.name) load_error = std::string("lib" #lib ": no function " #name);                       \
        }                                                                                                             \
    }
    BBS_AV_FUNCTIONS(BBS_AV_TAKE)
#undef BBS_AV_TAKE
    loaded = load_error.empty();
}

} // namespace

bool load_av_library(std::string& error)
{
    static std::once_flag once;
    // Callers arriving during the first load wait here, so the plain variables below are settled
    // when read.
    std::call_once(once, load);
    if (!loaded) error = "the encoding libraries cannot be used: " + load_error;
    return loaded;
}

const AvLibrary& av()
{
    return library;
}

std::string av_error_text(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    // Goes through the table too, so it needs a successful load first.
    library.av_strerror(code, text, sizeof text);
    return text;
}

} // namespace host
