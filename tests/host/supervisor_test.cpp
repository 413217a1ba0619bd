// Programs that never come back to the machine, or crash in their own
// code: every run still ends, says what happened with its own status, and
// leaves every output finished (no empty or broken file).
#include "host/supervisor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/runner.h"
#include "host_harness.h"
#include "dos.h"
#include "hw.h"
#include "pc/machine.h"

namespace {

using host_test::TempDir;

// The programs tell the test they are under way (and past their first
// output) through this pipe.
int ready_fd = -1;

void say_ready()
{
    con_puts("under way");
    const char c = 'r';
    ssize_t ignored = write(ready_fd, &c, 1);
    (void)ignored;
}

int busy_loop(int, char**)
{
    say_ready();
    volatile unsigned n = 0;
    for (;;) n = n + 1;
}

// The faults are the program's own: no sanitizer reports them first.
__attribute__((no_sanitize("undefined"))) int divide_by_zero(int, char**)
{
    say_ready();
    volatile int zero = 0;
    return 100 / zero;
}

int* volatile nowhere = nullptr;

__attribute__((no_sanitize("undefined", "address"))) int null_pointer(int, char**)
{
    say_ready();
    *nowhere = 1;
    return 0;
}

// The array is in a function of its own: its frame is made after the
// program is under way.
__attribute__((noinline, no_sanitize("address"))) int fill_big_array()
{
    volatile char big[16 << 20];
    for (size_t i = 0; i < sizeof big; i += 4096) big[sizeof big - 1 - i] = 1;
    return big[0];
}

int deep_stack(int, char**)
{
    say_ready();
    return fill_big_array();
}

struct ChildRun {
    int status = -1;
    std::string errors;
};

// Runs main as a program's executable would (host::run_program) in a child
// process with args, sending it signal (0: none) once it is under way.
ChildRun run_child(const pc::ProgramMain& main, std::vector<std::string> args, int signal, const TempDir& dir)
{
    int fds[2];
    if (pipe(fds) != 0) return {};
    const std::string errors = dir / "stderr.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        ready_fd = fds[1];
        const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, STDERR_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        args.insert(args.begin(), "misbehaving");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const host::ProgramInfo info{"misbehaving", "a program that never returns or crashes", main};
        _exit(host::run_program(static_cast<int>(args.size()), argv.data(), info));
    }
    close(fds[1]);
    char c;
    const bool ready = read(fds[0], &c, 1) == 1;
    close(fds[0]);
    if (ready && signal) kill(pid, signal);
    int status = 0;
    waitpid(pid, &status, 0);
    ChildRun r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    std::ifstream in(errors);
    std::stringstream text;
    text << in.rdbuf();
    r.errors = text.str();
    std::filesystem::remove(errors);
    return r;
}

TEST(Supervisor, AProgramThatStopsAnsweringOrCrashesEndsWithEveryOutputFinished)
{
    struct Case {
        const char* what;
        pc::ProgramMain main;
        std::vector<std::string> args;
        int signal;
        int status;
        const char* says;
        const char* ended_by;
    };
    const Case cases[] = {
        {"a loop that never calls the machine", busy_loop, {"--stall-limit", "1"}, 0, host::EXIT_PROGRAM_STOPPED,
         "the program has not called the machine for 1 s", "stopped"},
        {"the same loop sent SIGTERM", busy_loop, {}, SIGTERM, host::EXIT_PROGRAM_STOPPED,
         "the program did not take the Ctrl-Break within 3 s", "stopped"},
        {"a division by zero", divide_by_zero, {}, 0, 128 + SIGFPE,
         "the program crashed: SIGFPE, an integer division by zero, in its own code, at ", "crash"},
        {"a null pointer", null_pointer, {}, 0, 128 + SIGSEGV,
         "the program crashed: SIGSEGV, a null pointer (address 0x0), in its own code", "crash"},
        {"a 16 MB array on the stack", deep_stack, {}, 0, 128 + SIGSEGV,
         "the program crashed: SIGSEGV, a stack overflow", "crash"},
    };
    for (const Case& c : cases) {
#if defined(__SANITIZE_THREAD__)
        // The thread sanitizer holds a signal back from a thread until it
        // calls the C library, which a loop of its own never does.
        if (c.ended_by == std::string("stopped")) continue;
#endif
        TempDir dir;
        std::vector<std::string> args = {"--headless", "-q", "--text-dump", dir / "screen.txt", "--report",
                                         dir / "report.json", "--record", dir / "run.wav"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ChildRun r = run_child(c.main, args, c.signal, dir);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.errors;
        EXPECT_NE(r.errors.find("misbehaving: " + std::string(c.says)), std::string::npos) << c.what << "\n"
                                                                                          << r.errors;
        // Every output there, finished: none empty, the report whole.
        for (const char* name : {"screen.txt", "report.json", "run.wav"}) {
            const std::string path = dir / name;
            ASSERT_TRUE(std::filesystem::exists(path)) << c.what << ": no " << name;
            EXPECT_GT(std::filesystem::file_size(path), 44u) << c.what << ": " << name;
        }
        std::ifstream screen(dir / "screen.txt");
        std::stringstream text;
        text << screen.rdbuf();
        EXPECT_NE(text.str().find("under way"), std::string::npos) << c.what << ": the screen as it was left";
        std::ifstream report_file(dir / "report.json");
        const auto report = nlohmann::json::parse(report_file, nullptr, false);
        ASSERT_FALSE(report.is_discarded()) << c.what;
        EXPECT_EQ(report["status"], c.status) << c.what;
        EXPECT_EQ(report["ended_by"], c.ended_by) << c.what;
    }
}

// A sink that keeps the program's thread at each frame, as a recorder
// whose queue is full does on a heavily loaded machine.
class SlowSink : public pc::FrameSink {
public:
    void on_frame(const pc::Frame&) override { std::this_thread::sleep_for(std::chrono::milliseconds(1500)); }
};

// Three retraces, each frame held by the slow sink for three times the
// stall limit: the program never stopped answering, so it must not be
// stopped.
TEST(Supervisor, AProgramHeldByTheHostIsNotTakenForStuck)
{
    const pid_t pid = fork();
    if (pid == 0) {
        pc::Machine m;
        SlowSink slow;
        m.add_frame_sink(&slow);
        host::Supervisor::Settings settings;
        settings.stall_seconds = 0.5;
        settings.on_stop = [](const host::Stop&) { _exit(3); };
        {
            const host::Supervisor supervisor(m, settings);
            m.run([](int, char**) {
                for (int frame = 0; frame < 3; frame++) {
                    while (inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE) {}
                    while (!(inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE)) {}
                }
                return 0;
            });
        }
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the run was stopped as stuck while the host held it";
}

} // namespace
