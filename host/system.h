// system.h - the few things the host side asks of the operating system
// itself, in one place for the runner, the window, the sound output and
// the benchmarks.
#pragma once

#include <string>

namespace host {

// CPU time used by the calling thread, and by the whole process, in seconds.
double thread_cpu_seconds();
double process_cpu_seconds();

// Whether anything (a file, a folder, a device) has this name.
bool file_exists(const std::string& path);

} // namespace host
