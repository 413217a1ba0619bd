// supervisor.h - the runner's watch over the program's thread while the
// program runs: a program that crashes, or that stops coming back to the
// machine, still has its outputs finished and its end said.
//
// The program runs on the thread that makes the Supervisor; a thread of
// the supervisor's own watches it:
// - A crash of the program's thread (SIGSEGV, SIGBUS, SIGFPE, SIGILL: a
//   null pointer, a stack overflow, a division by zero) is taken by a
//   signal handler on that thread (on an alternate stack, so a stack
//   overflow is caught too), which notes the signal, its cause and the
//   instruction's address and parks the thread for good.
// - Headless (stall_seconds > 0): a program that has not called the
//   machine for stall_seconds of wall time (a loop in its own code that
//   reads no port, no key, no timer; virtual time stands still then).
// - A break asked from outside (a signal, the window closed: breaks_asked
//   goes up) that the program does not answer by calling the machine
//   within BREAK_GRACE_SECONDS.
// In the last two cases the supervisor parks the program's thread: it
// sends it PARK_SIGNAL, whose handler (on the program's thread, so it
// knows exactly where that thread is) parks it only if it has made no
// call since the supervisor looked, and otherwise lets it go on.
//
// Then on_stop runs on the supervisor's thread with the program's thread
// parked for good, never to touch the machine again: it ends the run from
// there (pc::Machine::end_abandoned), finishes the outputs and ends the
// process with _exit. It does not return. Should finishing hang (the
// program was parked holding a lock the outputs need), the process ends
// anyway STOP_DEADLINE_SECONDS later, saying so.
//
// Signal handlers touch only lock-free atomics, the semaphore that wakes
// the supervisor (sem_post) and sigsuspend. A crash of any other thread
// keeps the signal's default action. At most one Supervisor lives at a time.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace pc {
class Machine;
}

namespace host {

// Why the run was stopped, as on_stop is told.
struct Stop {
    bool crashed = false; // a signal of the program's code; else it stopped answering
    int signal = 0;       // the crash's signal
    int status = 0;       // the exit status the run ends with
    std::string message;  // what happened, one line without the program's name
};

class Supervisor {
public:
    static constexpr double BREAK_GRACE_SECONDS = 3;
    static constexpr double STOP_DEADLINE_SECONDS = 60;
    static constexpr int PARK_SIGNAL = SIGUSR2;

    struct Settings {
        double stall_seconds = 0;        // 0: no watch for a stall
        std::function<int()> breaks_asked; // how many breaks came from outside so far
        std::function<void(const Stop&)> on_stop;
    };
    Supervisor(pc::Machine& machine, Settings settings);
    // The program has ended (or left by an exception): the watch ends.
    ~Supervisor();
    Supervisor(const Supervisor&) = delete;
    Supervisor& operator=(const Supervisor&) = delete;

private:
    // From the progress and the count of breaks the program started with.
    void watch(uint64_t seen, int breaks);
    // Parks the program's thread if it has not moved since seen; false
    // when it has (or the run has ended meanwhile).
    bool park(uint64_t seen);
    [[noreturn]] void stop(Stop s);

    pc::Machine& machine_;
    Settings settings_;
    std::thread thread_;
};

} // namespace host
