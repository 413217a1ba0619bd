// av_library.cpp - opening the encoding libraries on first use.
#include "host/av_library.h"

#include <dlfcn.h>

#include <cstdarg>
#include <mutex>

namespace host {

namespace {

AvLibrary library;
bool loaded = false;
std::string load_error;
bool filters_loaded = false;
std::string filter_error;

// The library's file as the program was built against it, e.g.
// libavcodec.so.59 (the major version is its interface's).
std::string soname(const char* name, int major)
{
    return "lib" + std::string(name) + ".so." + std::to_string(major);
}

struct Library {
    const char* name;
    int major;
    void* handle;
};
Library libraries[] = {{"avutil", LIBAVUTIL_VERSION_MAJOR, nullptr},
                       {"avcodec", LIBAVCODEC_VERSION_MAJOR, nullptr},
                       {"avformat", LIBAVFORMAT_VERSION_MAJOR, nullptr},
                       {"swscale", LIBSWSCALE_VERSION_MAJOR, nullptr},
                       {"avfilter", LIBAVFILTER_VERSION_MAJOR, nullptr}};

// The library by its short name, opened on first use; nullptr (and error
// set) when it cannot be.
void* open_library(const char* name, std::string& error)
{
    for (Library& l : libraries) {
        if (std::string(l.name) != name) continue;
        if (!l.handle) {
            // Kept open for the rest of the run: encoders' threads and
            // the libraries' own state outlive any one recording.
            l.handle = dlopen(soname(l.name, l.major).c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!l.handle) {
                const char* why = dlerror();
                error = why ? why : soname(l.name, l.major) + ": cannot be opened";
            }
        }
        return l.handle;
    }
    return nullptr;
}

#define BBS_AV_TAKE_INTO(error, lib, name)                                                                           \
    if (error.empty()) {                                                                                              \
        if (void* handle = open_library(#lib, error)) {                                                               \
            library.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                                 \
            if (!library.name) error = std::string("lib" #lib ": no function " #name);                               \
        }                                                                                                             \
    }

// The libraries' log: nothing is printed; the last error line is kept for
// the failure's message (encoder threads log too, hence the lock).
std::mutex log_mutex;
std::string log_last;

void library_log(void* context, int level, const char* format, va_list args)
{
    if (level > AV_LOG_ERROR) return;
    char line[512] = {};
    int print_prefix = 1;
    library.av_log_format_line2(context, level, format, args, line, sizeof line, &print_prefix);
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    if (text.empty()) return;
    const std::lock_guard<std::mutex> lock(log_mutex);
    log_last = text;
}

void load()
{
#define BBS_AV_TAKE(lib, name) BBS_AV_TAKE_INTO(load_error, lib, name)
    BBS_AV_FUNCTIONS(BBS_AV_TAKE)
#undef BBS_AV_TAKE
    loaded = load_error.empty();
    if (loaded) library.av_log_set_callback(library_log);
}

void load_filters()
{
#define BBS_AV_TAKE(lib, name) BBS_AV_TAKE_INTO(filter_error, lib, name)
    BBS_AV_FILTER_FUNCTIONS(BBS_AV_TAKE)
#undef BBS_AV_TAKE
    filters_loaded = filter_error.empty();
}

#undef BBS_AV_TAKE_INTO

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

bool load_av_filter_library(std::string& error)
{
    if (!load_av_library(error)) return false;
    static std::once_flag once;
    std::call_once(once, load_filters);
    if (!filters_loaded) error = "the filter library cannot be used: " + filter_error;
    return filters_loaded;
}

const AvLibrary& av()
{
    return library;
}

std::string take_av_message()
{
    const std::lock_guard<std::mutex> lock(log_mutex);
    std::string text;
    text.swap(log_last);
    return text;
}

std::string av_error_text(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    // Goes through the table too, so it needs a successful load first.
    library.av_strerror(code, text, sizeof text);
    return text;
}

} // namespace host
