#include "host/supervisor.h"

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>

#include "host/options.h"
#include "pc/machine.h"

namespace host {

namespace {

// The watched run's state; the transitions:
//   running  -> parking   the supervisor sends PARK_SIGNAL
//   parking  -> resumed   the handler found the program moving
//   parking  -> parked    the handler parked the thread
//   resumed  -> running   the supervisor watches on
//   any but parked/crashed -> done   the program ended (the destructor)
//   any but done -> crashed   the crash handler
enum State : int { RUNNING, PARKING, RESUMED, PARKED, CRASHED, DONE };

constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr size_t ALT_STACK_BYTES = 64 * 1024;

// What the handlers share with the supervisor: lock-free atomics only, and
// the semaphore (sem_post is async-signal-safe).
struct Watch {
    std::atomic<int> state{DONE};
    std::atomic<pid_t> program_tid{0};
    std::atomic<const pc::Machine*> machine{nullptr};
    std::atomic<uint64_t> park_seen{0}; // the progress the supervisor saw before parking
    std::atomic<bool> ending{false};    // the program has ended: never park it
    std::atomic<int> crash_signal{0}, crash_code{0};
    std::atomic<uintptr_t> crash_address{0}, crash_ip{0}, crash_sp{0};
    sem_t wake;
};
Watch watched;
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<uint64_t>::is_always_lock_free &&
              std::atomic<uintptr_t>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free &&
              std::atomic<const pc::Machine*>::is_always_lock_free);

pid_t this_tid()
{
    return static_cast<pid_t>(gettid());
}

[[noreturn]] void park_forever()
{
    sigset_t all;
    sigfillset(&all);
    for (;;) sigsuspend(&all);
}

// The faulting instruction's address and the stack pointer there, from
// the handler's context (0 where this host's layout is not known here).
struct Place {
    uintptr_t ip = 0, sp = 0;
};
Place fault_place(const void* context)
{
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return {static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]), static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP])};
#elif defined(__aarch64__)
    return {static_cast<uintptr_t>(uc->uc_mcontext.pc), static_cast<uintptr_t>(uc->uc_mcontext.sp)};
#else
    (void)uc;
    return {};
#endif
}

void on_park(int)
{
    if (watched.state.load() != PARKING) return;
    const pc::Machine* m = watched.machine.load();
    if (watched.ending.load() || !m || m->scheduler().progress() != watched.park_seen.load() || m->scheduler().in_host_work()) {
        watched.state.store(RESUMED);
        sem_post(&watched.wake);
        return;
    }
    watched.state.store(PARKED);
    sem_post(&watched.wake);
    park_forever();
}

// Installed with SA_RESETHAND: a second fault anywhere takes the default
// action (the process ends with the signal).
void on_crash(int signal, siginfo_t* info, void* context)
{
    const int state = watched.state.load();
    if (this_tid() != watched.program_tid.load() || state == DONE || state == PARKED || state == CRASHED) {
        // Not the program's: the default action, at once for a signal sent
        // (kill), else when the faulting instruction runs again.
        if (info->si_code <= 0) raise(signal);
        return;
    }
    watched.crash_signal.store(signal);
    watched.crash_code.store(info->si_code);
    watched.crash_address.store(reinterpret_cast<uintptr_t>(info->si_addr));
    const Place place = fault_place(context);
    watched.crash_ip.store(place.ip);
    watched.crash_sp.store(place.sp);
    watched.state.store(CRASHED);
    sem_post(&watched.wake);
    park_forever();
}

// The handlers and the alternate stack, for the life of a Supervisor.
struct Installed {
    struct sigaction old_crash[std::size(CRASH_SIGNALS)];
    struct sigaction old_park;
    stack_t old_stack{};
    std::unique_ptr<char[]> stack;
    uintptr_t stack_low = 0, stack_high = 0; // the program thread's stack
};
Installed installed;

void install()
{
    installed.stack = std::make_unique<char[]>(ALT_STACK_BYTES);
    stack_t ss{};
    ss.ss_sp = installed.stack.get();
    ss.ss_size = ALT_STACK_BYTES;
    sigaltstack(&ss, &installed.old_stack);

    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* low = nullptr;
        size_t size = 0;
        pthread_attr_getstack(&attr, &low, &size);
        installed.stack_low = reinterpret_cast<uintptr_t>(low);
        installed.stack_high = installed.stack_low + size;
        pthread_attr_destroy(&attr);
    }

    struct sigaction sa{};
    sa.sa_sigaction = on_crash;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    for (size_t i = 0; i < std::size(CRASH_SIGNALS); ++i) sigaction(CRASH_SIGNALS[i], &sa, &installed.old_crash[i]);
    struct sigaction park{};
    park.sa_handler = on_park;
    sigemptyset(&park.sa_mask);
    park.sa_flags = SA_RESTART;
    sigaction(Supervisor::PARK_SIGNAL, &park, &installed.old_park);
}

void uninstall()
{
    for (size_t i = 0; i < std::size(CRASH_SIGNALS); ++i) sigaction(CRASH_SIGNALS[i], &installed.old_crash[i], nullptr);
    sigaction(Supervisor::PARK_SIGNAL, &installed.old_park, nullptr);
    stack_t current{};
    sigaltstack(nullptr, &current);
    if (!(current.ss_flags & SS_ONSTACK)) sigaltstack(&installed.old_stack, nullptr);
    installed.stack.reset();
}

std::string hex(uintptr_t v)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

// "SIGSEGV, a null pointer (address 0x8)" and the like.
std::string cause(int signal, int code, uintptr_t address, uintptr_t sp)
{
    switch (signal) {
    case SIGFPE:
        if (code == FPE_INTDIV) return "SIGFPE, an integer division by zero";
        if (code == FPE_INTOVF) return "SIGFPE, an integer overflow";
        return "SIGFPE, an arithmetic error";
    case SIGSEGV: {
        // The stack pointer at (or past) the stack's end: it ran out.
        constexpr uintptr_t PAGE_BYTES = 4096;
        if (installed.stack_low && sp != 0 && sp < installed.stack_low + PAGE_BYTES)
            return "SIGSEGV, a stack overflow (the stack is " +
                   std::to_string((installed.stack_high - installed.stack_low + (1 << 19)) >> 20) + " MB)";
        if (address < PAGE_BYTES) return "SIGSEGV, a null pointer (address " + hex(address) + ")";
        return "SIGSEGV, a bad memory access (address " + hex(address) + ")";
    }
    case SIGBUS:
        return "SIGBUS, a bad memory access (address " + hex(address) + ")";
    case SIGILL:
        return "SIGILL, an illegal instruction";
    default:
        return std::string("signal ") + std::to_string(signal);
    }
}

// "intro+0x1a2b" (the offset in its file, for a symbolizer with the
// build's debug information), with the function's name where it is known.
std::string code_place(uintptr_t ip)
{
    Dl_info info{};
    if (ip == 0 || dladdr(reinterpret_cast<void*>(ip), &info) == 0 || !info.dli_fname) return hex(ip);
    const char* file = std::strrchr(info.dli_fname, '/');
    std::string place = std::string(file ? file + 1 : info.dli_fname) + "+" +
                        hex(ip - reinterpret_cast<uintptr_t>(info.dli_fbase));
    if (info.dli_sname) place += std::string(" (") + info.dli_sname + ")";
    return place;
}

} // namespace

Supervisor::Supervisor(pc::Machine& machine, Settings settings) : machine_(machine), settings_(std::move(settings))
{
    sem_init(&watched.wake, 0, 0);
    watched.program_tid.store(this_tid());
    watched.machine.store(&machine_);
    watched.ending.store(false);
    watched.crash_signal.store(0);
    install();
    watched.state.store(RUNNING);
    // What the program has done and been asked so far is taken here, before
    // it starts: a break that comes before the watch's thread does counts.
    const uint64_t seen = machine_.scheduler().progress();
    const int breaks = settings_.breaks_asked ? settings_.breaks_asked() : 0;
    thread_ = std::thread([this, seen, breaks] { watch(seen, breaks); });
}

Supervisor::~Supervisor()
{
    watched.ending.store(true);
    for (;;) {
        int s = watched.state.load();
        if ((s == RUNNING || s == RESUMED) && watched.state.compare_exchange_strong(s, DONE)) break;
        // parking: the park signal is on its way to this thread, and its
        // handler lets it go (ending); the yield takes it.
        sched_yield();
    }
    sem_post(&watched.wake);
    thread_.join();
    uninstall();
    watched.machine.store(nullptr);
    watched.program_tid.store(0);
    sem_destroy(&watched.wake);
}

void Supervisor::watch(uint64_t seen, int breaks)
{
    using clock = std::chrono::steady_clock;
    constexpr auto LOOK_EVERY = std::chrono::milliseconds(100);
    auto moved_at = clock::now();
    bool break_waiting = false; // a break came, and the program has not moved since
    auto break_at = moved_at;

    for (;;) {
        timespec until{};
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_nsec += std::chrono::nanoseconds(LOOK_EVERY).count();
        if (until.tv_nsec >= 1'000'000'000) {
            until.tv_sec += 1;
            until.tv_nsec -= 1'000'000'000;
        }
        while (sem_timedwait(&watched.wake, &until) != 0 && errno == EINTR) {}

        const int state = watched.state.load();
        if (state == DONE) return;
        if (state == CRASHED) {
            const int signal = watched.crash_signal.load();
            Stop s;
            s.crashed = true;
            s.signal = signal;
            s.status = 128 + signal;
            s.message = "the program crashed: " +
                        cause(signal, watched.crash_code.load(), watched.crash_address.load(), watched.crash_sp.load()) + ", " +
                        (machine_.interrupts().in_firmware() ? "in a BIOS or DOS service it called" : "in its own code") +
                        ", at " + code_place(watched.crash_ip.load());
            stop(s);
        }

        const auto now = clock::now();
        const uint64_t progress = machine_.scheduler().progress();
        // A thread held by the host (a full recorder queue on a loaded
        // machine) has not stopped answering.
        if (progress != seen || machine_.scheduler().in_host_work()) {
            seen = progress;
            moved_at = now;
            break_waiting = false;
        }
        const int asked = settings_.breaks_asked ? settings_.breaks_asked() : 0;
        if (asked != breaks) {
            breaks = asked;
            if (!break_waiting) break_at = now;
            break_waiting = true;
        }

        std::string why;
        if (break_waiting && now - break_at >= std::chrono::duration<double>(BREAK_GRACE_SECONDS)) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "the program did not take the Ctrl-Break within %g s (it has not called the machine "
                          "for %.0f s)",
                          BREAK_GRACE_SECONDS, std::chrono::duration<double>(now - moved_at).count());
            why = text;
        } else if (settings_.stall_seconds > 0 &&
                   now - moved_at >= std::chrono::duration<double>(settings_.stall_seconds)) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "the program has not called the machine for %g s (a loop in its own code?)",
                          settings_.stall_seconds);
            why = text;
        }
        if (why.empty()) continue;
        if (park(seen)) {
            Stop s;
            s.status = EXIT_PROGRAM_STOPPED;
            s.message = why + ": stopped";
            stop(s);
        }
        if (watched.state.load() == DONE) return;
        // It moved after all: the watch goes on from here.
        moved_at = clock::now();
        break_waiting = false;
    }
}

bool Supervisor::park(uint64_t seen)
{
    watched.park_seen.store(seen);
    int expected = RUNNING;
    if (!watched.state.compare_exchange_strong(expected, PARKING)) return false;
    // The thread's id as the kernel knows it is what tgkill takes.
    if (syscall(SYS_tgkill, getpid(), watched.program_tid.load(), PARK_SIGNAL) != 0) {
        expected = PARKING;
        watched.state.compare_exchange_strong(expected, RUNNING);
        return false;
    }
    for (;;) {
        while (sem_wait(&watched.wake) != 0 && errno == EINTR) {}
        const int state = watched.state.load();
        if (state == PARKED) return true;
        if (state == CRASHED) {
            sem_post(&watched.wake); // seen at the next look
            return false;
        }
        if (state == RESUMED) {
            expected = RESUMED;
            watched.state.compare_exchange_strong(expected, RUNNING);
            return false;
        }
        if (state == DONE) return false;
    }
}

void Supervisor::stop(Stop s)
{
    // The last resort: finishing waits on something the parked thread holds.
    std::thread([status = s.status] {
        std::this_thread::sleep_for(std::chrono::duration<double>(STOP_DEADLINE_SECONDS));
        static const char message[] = "the outputs could not be finished after the program stopped\n";
        ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
        (void)ignored;
        _exit(status);
    }).detach();
    settings_.on_stop(s);
    std::fflush(nullptr);
    _exit(s.status);
}

} // namespace host
