#include "host/runner.h"

#include <nlohmann/json.hpp>

#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <unistd.h>

#include "host/audio_out.h"
#include "host/png_writer.h"
#include "host/progress.h"
#include "host/recorder.h"
#include "host/recorder_thread.h"
#include "host/vgm_writer.h"
#include "host/window.h"
#include "pc/adlib.h"
#include "pc/keyboard.h"
#include "pc/text_screen.h"
#include "pc/vga/adapter.h"

namespace host {

namespace {

// How long a headless run of a program that never ends may go on when no
// --until is given.
constexpr uint64_t HEADLESS_LIMIT_SECONDS = 600;
// For the progress bar: the length of a frame when a time is given in
// frames (the 70 Hz of VGA's 400-line timing).
constexpr pc::ticks_t NOMINAL_FRAME_TICKS = pc::MASTER_HZ * 1796 / 125'875;

// The machine that SIGINT and SIGTERM break, and whether one came.
std::atomic<pc::Machine*> signal_machine{nullptr};
std::atomic<int> signals_received{0};

void on_signal(int)
{
    signals_received.fetch_add(1);
    if (pc::Machine* m = signal_machine.load()) m->request_break();
}

void install_signal_handlers()
{
    struct sigaction sa{};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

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
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

bool file_exists(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0;
}

// Saves frames to PNG files when their time comes (at the frame's own
// resolution: the exact scanned picture).
class ScreenshotSink : public pc::FrameSink {
public:
    explicit ScreenshotSink(bool quiet) : quiet_(quiet) {}
    void arm(const std::string& path) { pending_.push_back(path); }
    bool wants_frames() const override { return !pending_.empty(); }
    void on_frame(const pc::Frame& frame) override
    {
        for (const std::string& path : pending_) {
            std::string error;
            if (write_png(path, frame, error)) {
                if (!quiet_) std::fprintf(stderr, "saved %s (%dx%d, frame %llu)\n", path.c_str(), frame.width,
                                          frame.height, static_cast<unsigned long long>(frame.number));
            } else {
                std::fprintf(stderr, "screenshot: %s\n", error.c_str());
                failed_ = true;
            }
        }
        pending_.clear();
    }
    bool failed() const { return failed_ || !pending_.empty(); }

private:
    bool quiet_;
    std::vector<std::string> pending_;
    bool failed_ = false;
};

void at(pc::Machine& m, const TimeSpec& t, std::function<void()> work)
{
    if (t.frames) m.schedule_frame(t.frame, std::move(work));
    else m.schedule(t.ticks, std::move(work));
}

pc::ticks_t ticks_of(const TimeSpec& t)
{
    return t.frames ? t.frame * NOMINAL_FRAME_TICKS : t.ticks;
}

// What a window run adds to a session.
struct Front {
    Window* window = nullptr;
    AudioOut* audio = nullptr;
};

// One run of the program on a machine built from the options, with every
// output the options ask for. Returns the exit status.
int run_session(const RunOptions& o, const ProgramInfo& info, const Front& front, double expected_seconds)
{
    pc::MachineConfig cfg = machine_config(o);
    // In a window the console text is on the emulated screen; the final
    // screen goes to the terminal when the window closes.
    if (front.window) cfg.console_out = nullptr;
    cfg.start_screen = start_screen(o, info);
    pc::Machine m(cfg);

    FILE* trace_file = nullptr;
    if (!o.trace_io.empty()) {
        trace_file = std::fopen(o.trace_io.c_str(), "w");
        if (!trace_file) {
            std::perror(o.trace_io.c_str());
            return 1;
        }
        m.trace().keep = false;
        m.trace().text_out = trace_file;
        m.trace().ports = true;
        m.trace().interrupts = true;
        m.trace().video_memory = o.trace_memory;
    }

    for (const KeyEvent& k : o.keys) {
        const uint16_t word = k.bios_word;
        at(m, k.at, [&m, word] { m.keyboard().press(word); });
    }
    if (o.until) {
        at(m, *o.until, [&m] { m.request_break(); });
    } else if (o.keys.empty() && !front.window) {
        m.schedule(HEADLESS_LIMIT_SECONDS * pc::MASTER_HZ, [&m, &o] {
            if (!o.quiet) std::fprintf(stderr, "stopping after %llu s of virtual time (set --until)\n",
                                       static_cast<unsigned long long>(HEADLESS_LIMIT_SECONDS));
            m.request_break();
        });
    }

    ScreenshotSink shots(o.quiet);
    m.add_frame_sink(&shots);
    for (const Screenshot& s : o.screenshots) {
        const std::string path = s.path;
        at(m, s.at, [&shots, path] { shots.arm(path); });
    }

    int result = 0;
    std::unique_ptr<Recorder> recorder;
    if (!o.record.empty()) {
        RecordSettings rs;
        rs.path = o.record;
        rs.kind = *record_kind(o.record);
        rs.size = {o.record_width, o.record_height};
        rs.audio_rate_hz = o.audio_rate;
        rs.audio = m.adlib() != nullptr;
        if (o.record_from) rs.start = ticks_of(*o.record_from);
        std::string error;
        recorder = make_recorder(rs, error);
        if (!recorder) {
            std::fprintf(stderr, "%s: --record: %s\n", info.name, error.c_str());
            return 1;
        }
        // Its scaling, conversion and encoding beside the emulation.
        recorder = run_on_thread(std::move(recorder));
        m.add_frame_sink(recorder.get());
        m.add_audio_sink(recorder.get());
    }

    std::unique_ptr<VgmWriter> vgm;
    if (!o.opl_log.empty()) {
        if (!m.adlib()) {
            std::fprintf(stderr, "%s: --opl-log: the machine has no AdLib card (--no-adlib)\n", info.name);
            return 2;
        }
        vgm = std::make_unique<VgmWriter>();
        std::string error;
        if (!vgm->open(o.opl_log, info.name, error)) {
            std::fprintf(stderr, "%s: --opl-log: %s\n", info.name, error.c_str());
            return 1;
        }
        m.adlib()->set_write_observer(
            [w = vgm.get()](pc::ticks_t t, uint8_t reg, uint8_t value) { w->write(t, reg, value); });
    }

    if (front.window) {
        front.window->attach(&m);
        m.add_frame_sink(front.window);
    }
    if (front.audio && front.audio->is_open()) m.add_audio_sink(front.audio);

    const bool show_progress = !front.window && !o.quiet && isatty(STDERR_FILENO) && expected_seconds > 0;
    Progress progress(m, show_progress ? stderr : nullptr, pc::seconds_to_ticks(expected_seconds));
    progress.start();

    signal_machine.store(&m);
    if (signals_received.load() > 0) m.request_break();
    const auto wall_start = std::chrono::steady_clock::now();
    const double cpu_start = thread_cpu_seconds();
    const double process_start = process_cpu_seconds();
    const int status = m.run(info.main, o.dos_args, std::string(info.name));
    const double emulation_cpu = thread_cpu_seconds() - cpu_start;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    signal_machine.store(nullptr);
    progress.done();
    result = status;

    if (front.window) {
        m.remove_frame_sink(front.window);
        front.window->attach(nullptr);
    }
    if (front.audio) m.remove_audio_sink(front.audio);
    m.remove_frame_sink(&shots);
    if (trace_file) std::fclose(trace_file);
    if (shots.failed()) result = result ? result : 1;

    if (recorder) {
        m.remove_frame_sink(recorder.get());
        m.remove_audio_sink(recorder.get());
        std::string error;
        if (!recorder->finish(m.now(), error)) {
            std::fprintf(stderr, "%s: recording: %s\n", info.name, error.c_str());
            result = result ? result : 1;
        } else if (!o.quiet) {
            std::fprintf(stderr, "recorded %s (%.1f s)\n", recorder->path().c_str(), pc::ticks_to_seconds(m.now()));
        }
    }
    if (vgm) {
        m.adlib()->set_write_observer(nullptr);
        std::string error;
        if (!vgm->finish(m.now(), error)) {
            std::fprintf(stderr, "%s: --opl-log: %s\n", info.name, error.c_str());
            result = result ? result : 1;
        }
    }

    if (!o.text_dump.empty()) {
        std::ofstream out(o.text_dump);
        for (const std::string& line : pc::text_screen_lines(m)) out << line << '\n';
        if (!out) {
            std::fprintf(stderr, "--text-dump: cannot write %s\n", o.text_dump.c_str());
            result = result ? result : 1;
        }
    }

    if (front.window) {
        // A run ended by closing the window or by a signal closes at once.
        front.window->wait_after_end(o.exit_at_end || front.window->closed_by_user() || signals_received.load() > 0,
                                     &signals_received);
        front.window->close();
        if (front.audio) front.audio->close();
        // The final text screen, once, as the DOS prompt would show it.
        if (cfg.stdout_is_console && m.vga().text_mode()) {
            std::vector<std::string> lines = pc::text_screen_lines(m);
            while (!lines.empty() && lines.back().empty()) lines.pop_back();
            for (const std::string& line : lines) std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        }
    }

    if (!o.report.empty()) {
        nlohmann::json j;
        j["program"] = info.name;
        j["frames"] = m.frames();
        j["virtual_seconds"] = pc::ticks_to_seconds(m.now());
        j["wall_seconds"] = wall;
        j["refresh_hz"] = m.vga().refresh_hz();
        j["exit_code"] = m.exit_code();
        j["ended_by"] = m.ended_by() == pc::EndedBy::break_key ? "break" : "program";
        j["adlib"] = m.adlib() != nullptr;
        j["cpu_seconds"]["process"] = process_cpu_seconds() - process_start;
        j["cpu_seconds"]["emulation"] = emulation_cpu;
        if (front.window) {
            const Window::Stats ws = front.window->stats();
            j["cpu_seconds"]["presentation"] = ws.presenter_cpu_seconds;
            j["window"]["frames"] = ws.frames;
            j["window"]["presents"] = ws.presents;
            j["window"]["renderer"] = ws.renderer;
            j["window"]["first_present_seconds"] = ws.first_present_seconds;
        }
        if (front.audio) {
            const AudioOut::Stats as = front.audio->stats();
            j["cpu_seconds"]["audio"] = as.thread_cpu_seconds;
            j["audio"]["latency_mean_ms"] = as.latency_mean_ms;
            j["audio"]["latency_max_ms"] = as.latency_max_ms;
            j["audio"]["device_buffer_ms"] = as.device_buffer_ms;
            j["audio"]["callbacks"] = as.callbacks;
            j["audio"]["underruns"] = as.underruns;
            j["audio"]["dropped_samples"] = as.dropped_samples;
        }
        if (recorder) j["recording"] = recorder->path();
        std::ofstream out(o.report);
        out << j.dump(2) << '\n';
        if (!out) {
            std::fprintf(stderr, "--report: cannot write %s\n", o.report.c_str());
            result = result ? result : 1;
        }
    }
    return result;
}

double expected_seconds_of(const RunOptions& o, const ProgramInfo& info, bool default_script)
{
    if (o.until) return pc::ticks_to_seconds(ticks_of(*o.until));
    if (default_script) return info.headless_seconds;
    return 0;
}

} // namespace

pc::MachineConfig machine_config(const RunOptions& o)
{
    pc::MachineConfig cfg;
    cfg.pacing = o.headless || !o.window_available ? pc::Pacing::fast : pc::Pacing::real_time;
    cfg.adlib = !o.no_adlib;
    cfg.opl_core = o.opl;
    cfg.audio_rate_hz = o.audio_rate;
    // A render's sound is made beside the emulation; a window's stays on
    // the program's thread, with no added latency.
    cfg.synthesis_thread = cfg.pacing == pc::Pacing::fast;
    cfg.stdout_is_console = isatty(STDOUT_FILENO) != 0;
    if (cfg.stdout_is_console) cfg.console_out = stdout;
    else cfg.stdout_file = stdout;
    cfg.raw_stdout = o.raw_stdout;
    return cfg;
}

int run_headless(const RunOptions& o, const ProgramInfo& info)
{
    return run_session(o, info, Front{}, expected_seconds_of(o, info, false));
}

// A headless run given neither keys nor an end gets the program's own
// script (the intro: one scroller pass, then Esc).
void apply_default_keys(RunOptions& o, const ProgramInfo& info)
{
    if (o.keys.empty() && !o.until && info.headless_keys) {
        std::string error;
        if (auto keys = parse_keys(info.headless_keys, error)) o.keys = *keys;
    }
}

RunOptions headless_fallback(const RunOptions& options, const ProgramInfo& info)
{
    RunOptions o = options;
    o.headless = true;
    o.window_available = false;
    apply_default_keys(o, info);
    if (o.record.empty()) {
        const std::string base = info.name;
        std::string name = base + ".mp4";
        for (int n = 2; file_exists(name); ++n) name = base + "-" + std::to_string(n) + ".mp4";
        o.record = name;
    }
    return o;
}

int run_program(int argc, char** argv, const ProgramInfo& info)
{
    int status = 0;
    auto options = parse_options(argc, argv, info, status);
    if (!options) return status;
    install_signal_handlers();
    RunOptions& o = *options;
    if (o.headless) {
        apply_default_keys(o, info);
        return run_headless(o, info);
    }

    Window window;
    WindowSettings ws;
    ws.title = info.name;
    ws.program = info.name;
    ws.scale = o.scale;
    ws.width = o.window_width;
    ws.height = o.window_height;
    ws.fullscreen = o.fullscreen;
    ws.integer_scaling = o.integer_scaling;
    ws.present = o.present;
    ws.quiet = o.quiet;
    std::string error;
    if (!window.open(ws, error)) {
        const RunOptions fallback = headless_fallback(o, info);
        std::fprintf(stderr, "%s: no display available (%s); rendering headless to %s instead\n", info.name,
                     error.empty() ? "no window could be opened" : error.c_str(), fallback.record.c_str());
        const bool default_script = o.keys.empty() && !o.until;
        return run_session(fallback, info, Front{}, expected_seconds_of(fallback, info, default_script));
    }
    o.window_available = true;

    AudioOut audio;
    if (!o.no_sound && !o.no_adlib) {
        std::string audio_error;
        if (!audio.open(o.audio_rate, audio_error))
            std::fprintf(stderr, "%s: no sound: the audio device could not be opened (%s); running silently\n",
                         info.name, audio_error.c_str());
    }
    return run_session(o, info, Front{&window, &audio}, 0);
}

} // namespace host
