#include "host/runner.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <memory>
#include <unistd.h>

#include "host/png_writer.h"
#include "pc/keyboard.h"
#include "pc/text_screen.h"
#include "pc/vga.h"

namespace host {

namespace {

// How long a headless run of a program that never ends may go on when no
// --until is given.
constexpr uint64_t HEADLESS_LIMIT_SECONDS = 600;

// Saves frames to PNG files when their time comes.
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
                saved_.push_back(path);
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
    std::vector<std::string> saved_;
    bool failed_ = false;
};

void at(pc::Machine& m, const TimeSpec& t, std::function<void()> work)
{
    if (t.frames) m.schedule_frame(t.frame, std::move(work));
    else m.schedule(t.ticks, std::move(work));
}

} // namespace

pc::MachineConfig machine_config(const RunOptions& o)
{
    pc::MachineConfig cfg;
    cfg.pacing = o.headless || !o.window_available ? pc::Pacing::fast : pc::Pacing::real_time;
    cfg.adlib = !o.no_adlib;
    cfg.opl_core = o.opl;
    cfg.audio_rate_hz = o.audio_rate;
    cfg.stdout_is_console = isatty(STDOUT_FILENO) != 0;
    if (cfg.stdout_is_console) cfg.console_out = stdout;
    else cfg.stdout_file = stdout;
    cfg.raw_stdout = o.raw_stdout;
    return cfg;
}

int run_headless(const RunOptions& o, const ProgramInfo& info)
{
    pc::Machine m(machine_config(o));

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
    } else if (o.keys.empty()) {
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
        if (s.at.frames) m.schedule_frame(s.at.frame, [&shots, path] { shots.arm(path); });
        else m.schedule(s.at.ticks, [&shots, path] { shots.arm(path); });
    }

    const int status = m.run(info.main, o.dos_args, std::string(info.name));
    m.remove_frame_sink(&shots);
    int result = status;

    if (trace_file) std::fclose(trace_file);
    if (shots.failed()) result = result ? result : 1;

    if (!o.text_dump.empty()) {
        std::ofstream out(o.text_dump);
        for (const std::string& line : pc::text_screen_lines(m)) out << line << '\n';
        if (!out) {
            std::fprintf(stderr, "--text-dump: cannot write %s\n", o.text_dump.c_str());
            result = result ? result : 1;
        }
    }
    if (!o.report.empty()) {
        nlohmann::json j;
        j["program"] = info.name;
        j["frames"] = m.frames();
        j["virtual_seconds"] = pc::ticks_to_seconds(m.now());
        j["refresh_hz"] = m.vga().refresh_hz();
        j["exit_code"] = m.exit_code();
        j["ended_by"] = m.ended_by() == pc::EndedBy::break_key ? "break" : "program";
        j["adlib"] = m.adlib() != nullptr;
        std::ofstream out(o.report);
        out << j.dump(2) << '\n';
        if (!out) {
            std::fprintf(stderr, "--report: cannot write %s\n", o.report.c_str());
            result = result ? result : 1;
        }
    }
    return result;
}

int run_program(int argc, char** argv, const ProgramInfo& info)
{
    int status = 0;
    const auto options = parse_options(argc, argv, info, status);
    if (!options) return status;
    return run_headless(*options, info);
}

} // namespace host
