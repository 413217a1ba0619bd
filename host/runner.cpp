#include "host/runner.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include "host/audio_out.h"
#include "host/host_pause.h"
#include "host/machine_host.h"
#include "host/outputs.h"
#include "host/progress.h"
#include "host/supervisor.h"
#include "host/system.h"
#include "host/volume.h"
#include "host/window.h"
#include "pc/keyboard.h"
#include "pc/vga/adapter.h"

namespace host {

namespace {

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
    // A reader that goes away (intro | head) is an output error said at the
    // end, not the end of the run: every file is still finished.
    std::signal(SIGPIPE, SIG_IGN);
}

// What a window run adds to a session.
struct Front {
    Window* window = nullptr;
    AudioOut* audio = nullptr;
    Volume* volume = nullptr; // the gain on the way to audio (the window's volume keys change it)
};

// One run of the program on a machine built from the options, with every
// output the options ask for. The outputs are opened before anything is
// emulated and finished after the program's end, each with its own status;
// the first failure is kept and makes the run's status EXIT_OUTPUT_FAILED.
class Session {
public:
    Session(const RunOptions& o, const ProgramInfo& info, const Front& front, double expected_seconds)
        : o_(o), info_(info), front_(front), expected_seconds_(expected_seconds),
          cfg_(config(o, info, front, &pacer_)), m_(cfg_), pause_(front.window ? &pacer_ : nullptr)
    {
    }

    int run()
    {
        OutputRequest request{o_, info_, front_.window != nullptr, cfg_.stdout_is_console, [this] { return report(); }};
        outputs_ = make_outputs(request);
        for (auto& out : outputs_) {
            std::string error;
            if (!out->open(error)) {
                // Nothing has run: the outputs opened so far are dropped and
                // leave nothing behind.
                fail(*out, error);
                return EXIT_OUTPUT_FAILED;
            }
        }
        for (auto& out : outputs_) out->start(m_);
        schedule_input();
        if (!front_.window) schedule_end();

        {
            const Attached attached(*this);
            show_progress_ = !front_.window && !o_.quiet && isatty(STDERR_FILENO) && expected_seconds_ > 0;
            Progress progress(m_, show_progress_ ? stderr : nullptr, pc::seconds_to_ticks(expected_seconds_));
            progress.start();
            wall_start_ = std::chrono::steady_clock::now();
            const double cpu_start = thread_cpu_seconds();
            process_start_ = process_cpu_seconds();
            {
                const Supervisor supervisor(m_, supervision());
                m_.run(info_.main, o_.dos_args, std::string(info_.name));
            }
            // The screen as the program left it goes to the window, the
            // recording and a screenshot waiting for it.
            m_.show_final_frame();
            emulation_cpu_ = thread_cpu_seconds() - cpu_start;
            wall_ = seconds_since(wall_start_);
        }

        finish_outputs(false);
        end_front();
        finish_outputs(true);
        return status();
    }

private:
    // The status the run exits with, as far as known.
    int status() const
    {
        if (stop_) return stop_->status;
        return failure_.empty() ? m_.exit_code() : EXIT_OUTPUT_FAILED;
    }

    static double seconds_since(std::chrono::steady_clock::time_point t)
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    }

    // The watch over the program's thread: a headless run's stall, a break
    // from outside that is not taken, a crash (supervisor.h).
    Supervisor::Settings supervision()
    {
        Supervisor::Settings s;
        s.stall_seconds = front_.window ? 0 : o_.stall_seconds;
        s.breaks_asked = [this] {
            return signals_received.load() + (front_.window && front_.window->closed_by_user() ? 1 : 0);
        };
        s.on_stop = [this](const Stop& stop) { stopped(stop); };
        return s;
    }

    // On the supervisor's thread, the program's parked for good: the run is
    // ended from here as it would have ended, every output finished.
    void stopped(const Stop& stop)
    {
        m_.end_abandoned();
        m_.show_final_frame();
        wall_ = seconds_since(wall_start_);
        stop_ = stop;
        if (show_progress_) std::fputc('\n', stderr);
        std::fprintf(stderr, "%s: %s; every output is finished as the program left the machine\n", info_.name,
                     stop.message.c_str());
        finish_outputs(false);
        end_front();
        finish_outputs(true);
    }

    static pc::MachineConfig config(const RunOptions& o, const ProgramInfo& info, const Front& front,
                                    pc::Pacer* pacer)
    {
        pc::MachineConfig cfg = machine_config(o);
        cfg.pacer = pacer; // taken in real-time pacing only
        // In a window the console text is on the emulated screen; the final
        // screen goes to the terminal when the window closes.
        if (front.window) cfg.console_out = nullptr;
        cfg.start_screen = start_screen(o, info);
        return cfg;
    }

    // The window, the sound, the signals and the machine joined for the
    // program's run, and parted again on every way out of it.
    struct Attached {
        Session& s;
        explicit Attached(Session& session) : s(session)
        {
            if (s.front_.window) {
                s.front_.window->attach(&s.m_);
                s.m_.add_frame_sink(s.front_.window);
            }
            if (s.front_.audio && s.front_.audio->is_open()) s.m_.add_audio_sink(s.front_.volume);
            if (s.pausable()) {
                // Last of the frame sinks: a held frame has reached the others.
                s.pause_.attach(&s.m_);
                s.pause_.set_wait_for_user(s.front_.window != nullptr);
                s.pause_.on_change([&session = s] { session.pause_changed(); });
                s.m_.add_frame_sink(&s.pause_);
                if (s.front_.window) s.front_.window->set_host_pause(&s.pause_);
            }
            signal_machine.store(&s.m_);
            if (signals_received.load() > 0) s.m_.request_break();
        }
        ~Attached()
        {
            signal_machine.store(nullptr);
            if (s.pausable()) {
                if (s.front_.window) s.front_.window->set_host_pause(nullptr);
                s.m_.remove_frame_sink(&s.pause_);
                s.pause_.attach(nullptr);
            }
            if (s.front_.window) {
                s.m_.remove_frame_sink(s.front_.window);
                s.front_.window->attach(nullptr);
            }
            if (s.front_.audio) s.m_.remove_audio_sink(s.front_.volume);
        }
    };

    // A window can pause the machine, and so can a key script.
    bool pausable() const { return front_.window || !o_.host_pauses.empty(); }

    // The program's thread: the machine was held or goes on.
    void pause_changed()
    {
        if (front_.window) {
            // Held mid-frame (a line step, or a pause in a key script): the
            // picture as far as the beam has drawn it.
            int lines = 0;
            if (pause_.paused())
                if (const pc::Frame* beam = m_.vga().beam_frame(lines)) front_.window->show_beam(*beam, lines);
            front_.window->show_pause(pause_.position());
        }
        if (front_.audio) front_.audio->hold(pause_.paused());
    }

    void schedule_input()
    {
        for (const ScriptedPause& p : o_.host_pauses) {
            std::vector<HostPause::ScriptStep> steps;
            for (const char c : p.steps)
                steps.push_back(c == 'f'   ? HostPause::ScriptStep::frame
                                : c == 'l' ? HostPause::ScriptStep::line
                                           : HostPause::ScriptStep::resume);
            schedule_at(m_, p.at, [this, steps] { pause_.pause_here(steps); });
        }
        for (const KeyEvent& k : o_.keys) {
            const uint16_t word = k.bios_word;
            schedule_at(m_, k.at, [this, word] { m_.keyboard().press(word); });
        }
        if (o_.until) schedule_at(m_, *o_.until, [this] { m_.request_break(); });
    }

    // A headless run ends HEADLESS_IDLE_SECONDS after the last thing
    // scheduled for it, whatever the program does: a program that polls
    // the keyboard never waits for a key, so the machine cannot tell that
    // no more can come. The end is background work: it does not keep a
    // program that waits for a key waiting. Times given in frames are
    // placed at the nominal rate; if scripted input is still to come then
    // (frames of a slower mode), the end moves on.
    void schedule_end()
    {
        pc::ticks_t last = 0;
        for (const KeyEvent& k : o_.keys) last = std::max(last, estimated_ticks(k.at));
        for (const Screenshot& s : o_.screenshots) last = std::max(last, estimated_ticks(s.at));
        for (const ScriptedPause& p : o_.host_pauses) last = std::max(last, estimated_ticks(p.at));
        if (o_.until) last = std::max(last, estimated_ticks(*o_.until));
        if (o_.record_from) last = std::max(last, estimated_ticks(*o_.record_from));
        end_at(last + HEADLESS_IDLE_SECONDS * pc::MASTER_HZ);
    }

    void end_at(pc::ticks_t t)
    {
        m_.scheduler().schedule_background(t, [this] {
            if (!m_.input_exhausted()) {
                end_at(m_.now() + HEADLESS_IDLE_SECONDS * pc::MASTER_HZ);
                return;
            }
            if (!o_.quiet)
                std::fprintf(stderr, "%s: stopping at %.1f s of virtual time, %llu s after the last scripted event "
                                     "(set --until)\n",
                             info_.name, pc::ticks_to_seconds(m_.now()),
                             static_cast<unsigned long long>(HEADLESS_IDLE_SECONDS));
            m_.request_break();
        });
    }

    void fail(const Output& out, const std::string& reason)
    {
        std::fprintf(stderr, "%s: %s: %s\n", info_.name, out.name().c_str(), reason.c_str());
        if (failure_.empty()) failure_ = out.name() + ": " + reason;
    }

    // Finishes the outputs of one stage (the last ones after the window).
    void finish_outputs(bool last)
    {
        for (auto& out : outputs_) {
            if (out->last() != last) continue;
            std::string error;
            if (!out->finish(m_, error)) fail(*out, error);
        }
    }

    void end_front()
    {
        if (!front_.window) return;
        // A run ended by closing the window or by a signal closes at once.
        front_.window->wait_after_end(
            o_.exit_at_end || front_.window->closed_by_user() || signals_received.load() > 0, &signals_received);
        front_.window->close();
        if (front_.audio) front_.audio->close();
    }

    nlohmann::json report()
    {
        nlohmann::json j;
        j["program"] = info_.name;
        j["frames"] = m_.frames();
        j["virtual_seconds"] = pc::ticks_to_seconds(m_.now());
        j["wall_seconds"] = wall_;
        // Each refresh rate the run showed, with its frames; refresh_hz is
        // the one it showed most frames at.
        nlohmann::json modes = nlohmann::json::array();
        pc::Machine::RefreshFrames main{};
        for (const pc::Machine::RefreshFrames& r : m_.frames_by_refresh()) {
            modes.push_back({{"refresh_hz", static_cast<double>(pc::MASTER_HZ) / static_cast<double>(r.frame_ticks)},
                             {"frames", r.frames}});
            if (r.frames > main.frames) main = r;
        }
        j["modes"] = modes;
        j["refresh_hz"] = main.frames ? static_cast<double>(pc::MASTER_HZ) / static_cast<double>(main.frame_ticks)
                                      : m_.vga().refresh_hz();
        if (stop_) {
            j["exit_code"] = nullptr; // the program never ended
            j["ended_by"] = stop_->crashed ? "crash" : "stopped";
            j["stopped"] = stop_->message;
        } else {
            j["exit_code"] = m_.exit_code();
            j["ended_by"] = m_.ended_by() == pc::EndedBy::break_key ? "break" : "program";
        }
        j["adlib"] = m_.adlib() != nullptr;
        // The status the run exits with, as far as known when the report is
        // written (a failure to write the report itself comes after).
        j["status"] = status();
        if (!failure_.empty()) j["output_failure"] = failure_;
        j["cpu_seconds"]["process"] = process_cpu_seconds() - process_start_;
        j["cpu_seconds"]["emulation"] = emulation_cpu_;
        if (front_.window) {
            const Window::Stats ws = front_.window->stats();
            j["cpu_seconds"]["presentation"] = ws.presenter_cpu_seconds;
            j["window"]["frames"] = ws.frames;
            j["window"]["presents"] = ws.presents;
            j["window"]["renderer"] = ws.renderer;
            j["window"]["first_present_seconds"] = ws.first_present_seconds;
        }
        if (front_.audio) {
            const AudioOut::Stats as = front_.audio->stats();
            j["cpu_seconds"]["audio"] = as.thread_cpu_seconds;
            j["audio"]["latency_mean_ms"] = as.latency_mean_ms;
            j["audio"]["latency_max_ms"] = as.latency_max_ms;
            j["audio"]["device_buffer_ms"] = as.device_buffer_ms;
            j["audio"]["callbacks"] = as.callbacks;
            j["audio"]["underruns"] = as.underruns;
            j["audio"]["dropped_samples"] = as.dropped_samples;
            const char* priorities[] = {"unknown", "realtime", "nice", "normal"};
            j["audio"]["thread_priority"] = priorities[static_cast<int>(as.priority)];
        }
        if (!o_.record.empty()) j["recording"] = o_.record;
        // Where the host pause held the machine: each pause and each step.
        for (const HostPause::Position& p : pause_.holds())
            j["host_pause_holds"].push_back({{"frame", p.frame},
                                             {"ticks", p.ticks},
                                             {"seconds", pc::ticks_to_seconds(p.ticks)},
                                             {"line", p.line}});
        for (const auto& out : outputs_) out->add_to_report(j);
        return j;
    }

    const RunOptions& o_;
    const ProgramInfo& info_;
    Front front_;
    double expected_seconds_;
    RealTimePacer pacer_; // before the machine, which holds it
    pc::MachineConfig cfg_;
    pc::Machine m_;
    HostPause pause_;
    // After the machine: released before it, detaching themselves.
    std::vector<std::unique_ptr<Output>> outputs_;
    std::string failure_; // the first output failure
    std::optional<Stop> stop_; // the program stopped by the supervisor
    bool show_progress_ = false;
    std::chrono::steady_clock::time_point wall_start_;
    double wall_ = 0, emulation_cpu_ = 0, process_start_ = 0;
};

int run_session(const RunOptions& o, const ProgramInfo& info, const Front& front, double expected_seconds)
{
    Session session(o, info, front, expected_seconds);
    return session.run();
}

// The length of a run, for the progress bar: --until, or the program's own
// script; 0 when not known.
double expected_seconds_of(const RunOptions& o, const ProgramInfo& info, bool default_script)
{
    if (o.until) return pc::ticks_to_seconds(estimated_ticks(*o.until));
    if (default_script) return info.headless_seconds;
    return 0;
}

// A headless run given neither keys nor an end gets the program's own
// script (the intro: one scroller pass, then Esc). True when it did.
bool apply_default_keys(RunOptions& o, const ProgramInfo& info)
{
    if (!o.keys.empty() || o.until || !info.headless_keys) return false;
    std::string error;
    auto keys = parse_keys(info.headless_keys, error);
    if (!keys) return false;
    o.keys = *keys;
    return true;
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
    // Handle 1 is the console, whatever the host's standard output is: a
    // user's redirection of it does not change the picture. The console's
    // text is copied there (in lines ending in LF for a file or a pipe).
    // DOS redirection is asked for by name (--dos-redirect).
    const bool terminal = isatty(STDOUT_FILENO) != 0;
    cfg.stdout_is_console = !o.dos_redirect;
    cfg.raw_stdout = o.raw_stdout && (o.dos_redirect || !terminal);
    if (!cfg.stdout_is_console) cfg.stdout_file = text_to(stdout, true);
    else if (terminal || cfg.raw_stdout) cfg.console_out = text_to(stdout, true);
    else cfg.console_out = lines_to(stdout);
    cfg.rom_fonts = o.rom_fonts;
    return cfg;
}

int run_headless(const RunOptions& o, const ProgramInfo& info)
{
    return run_session(o, info, Front{}, expected_seconds_of(o, info, false));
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
        const bool default_script = apply_default_keys(o, info);
        return run_session(o, info, Front{}, expected_seconds_of(o, info, default_script));
    }

    // Declared before the window: its presenter thread turns the volume
    // until the window is gone.
    AudioOut audio;
    Volume volume(&audio, o.volume);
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
    ws.look = o.look;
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

    if (!o.no_sound && !o.no_adlib) {
        std::string audio_error;
        if (!audio.open(o.audio_rate, audio_error))
            std::fprintf(stderr, "%s: no sound: the audio device could not be opened (%s); running silently\n",
                         info.name, audio_error.c_str());
    }
    window.set_volume(&volume);
    return run_session(o, info, Front{&window, &audio, &volume}, 0);
}

} // namespace host
