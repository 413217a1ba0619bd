/*
 * Reads CPU time and looks up paths through POSIX calls; the functions share no state.
 */
#include "host/system.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <ctime>

namespace host {

double thread_cpu_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double process_cpu_seconds()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    // User and system time are added, so kernel work done for the process counts: 1.5 s and 0.25 s
    // give 1.75.
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

bool file_exists(const std::string& path)
{
    struct stat st{};
    // stat follows symbolic links, so a link whose target is gone counts as missing.
    return stat(path.c_str(), &st) == 0;
}

} // namespace host
