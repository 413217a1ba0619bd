#include "host/outputs.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "host/machine_host.h"
#include "host/png_writer.h"
#include "host/recorder.h"
#include "host/recorder_thread.h"
#include "host/vgm_writer.h"
#include "host/volume.h"
#include "pc/adlib.h"
#include "pc/text_screen.h"
#include "pc/trace.h"
#include "pc/vga/adapter.h"

namespace host {

namespace {

// Reads errno, so it must be called before anything else that could change it.
std::string reason(const std::string& path)
{
    return path + ": " + std::strerror(errno);
}

// Guards the removals by name: a path such as /dev/null can be given as an output and must not be
// deleted. It is also false when nothing is there.
bool plain_file(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The time as the messages show it: "f840" gives "frame 840" and "12.5" gives "12.500 s".
std::string time_text(const TimeSpec& t)
{
    if (t.frames) return "frame " + std::to_string(t.frame);
    char text[64];
    std::snprintf(text, sizeof text, "%.3f s", pc::ticks_to_seconds(t.ticks));
    return text;
}

// --- the bus trace -----------------------------------------------------------

class TraceOutput : public Output {
public:
    explicit TraceOutput(const RunOptions& o) : path_(o.trace_io), memory_(o.trace_memory) {}
    ~TraceOutput() override { detach(); }
    std::string name() const override { return "--trace-io"; }
    bool open(std::string& error) override { return file_.open(path_, error); }
    void start(pc::Machine& m) override
    {
        machine_ = &m;
        pc::Trace& t = m.trace();
        t.keep = false;
        // The first begin() empties the file, so an earlier trace is lost only once a run really
        // starts.
        t.text_out = text_to(file_.begin(), false);
        t.ports = true;
        t.interrupts = true;
        t.video_memory = memory_;
    }
    bool finish(pc::Machine&, std::string& error) override
    {
        // The trace must let go of the stream before close() frees it.
        detach();
        return file_.close(error);
    }

private:
    void detach()
    {
        if (!machine_) return;
        pc::Trace& t = machine_->trace();
        t.flush();
        t.text_out = nullptr;
        t.ports = t.interrupts = t.video_memory = false;
        machine_ = nullptr;
    }

    std::string path_;
    bool memory_;
    OutputFile file_;
    pc::Machine* machine_ = nullptr;
};

// --- screenshots ---------------------------------------------------------------

// Saves frames to PNG files when their time comes, at the frame's own
// resolution (the exact scanned picture). Each name is taken hold of at
// open; a screenshot whose time never came is said and leaves no file.
class ScreenshotOutput : public Output, public pc::FrameSink {
public:
    ScreenshotOutput(const RunOptions& o, const ProgramInfo& info) : quiet_(o.quiet), program_(info.name)
    {
        for (const Screenshot& s : o.screenshots) shots_.push_back(std::make_unique<Shot>(s));
    }
    ~ScreenshotOutput() override
    {
        if (machine_) machine_->remove_frame_sink(this);
    }
    std::string name() const override { return "--screenshot"; }
    bool open(std::string& error) override
    {
        for (auto& s : shots_)
            if (!s->file.open(s->request.path, error)) return false;
        return true;
    }
    void start(pc::Machine& m) override
    {
        machine_ = &m;
        m.add_frame_sink(this);
        for (auto& s : shots_) schedule_at(m, s->request.at, [this, shot = s.get()] { armed_.push_back(shot); });
    }
    // The frame saved is the first handed out once the time has come; it is
    // the frame on screen at that time only if the beam drew it line by
    // line, so frames are wanted from the start of the frame in progress at
    // that time (asked at each frame's start and at its retrace: the frame
    // the beam is in ends after the time).
    bool wants_frames() const override
    {
        if (!armed_.empty()) return true;
        if (!machine_) return false;
        const pc::ticks_t frame_end = machine_->vga().timing().frame_end_time();
        for (const auto& s : shots_)
            if (!s->saved && s->error.empty() && !s->request.at.frames && s->request.at.ticks < frame_end &&
                machine_->now() <= s->request.at.ticks)
                return true;
        return false;
    }
    void on_frame(const pc::Frame& frame) override
    {
        for (Shot* s : armed_) {
            s->file.keep();
            std::string error;
            if (write_png(s->request.path, frame, error)) {
                s->saved = true;
                if (!quiet_)
                    std::fprintf(stderr, "saved %s (%dx%d, frame %llu)\n", s->request.path.c_str(), frame.width,
                                 frame.height, static_cast<unsigned long long>(frame.number));
            } else {
                s->error = error;
                // What the writer left of it is no picture.
                if (plain_file(s->request.path)) std::remove(s->request.path.c_str());
            }
        }
        armed_.clear();
    }
    bool finish(pc::Machine& m, std::string& error) override
    {
        m.remove_frame_sink(this);
        machine_ = nullptr;
        bool ok = true;
        for (auto& s : shots_) {
            if (s->saved) continue;
            std::string why = s->error;
            if (why.empty()) {
                char end[64];
                std::snprintf(end, sizeof end, "%.3f s (frame %llu)", pc::ticks_to_seconds(m.now()),
                              static_cast<unsigned long long>(m.frames()));
                why = s->request.path + ": not saved: the run ended at " + end + ", before " +
                      time_text(s->request.at);
            }
            // Every missing screenshot is said; the first is the status.
            if (ok) error = why;
            else std::fprintf(stderr, "%s: --screenshot: %s\n", program_.c_str(), why.c_str());
            ok = false;
        }
        return ok;
    }

private:
    struct Shot {
        explicit Shot(const Screenshot& s) : request(s) {}
        Screenshot request;
        OutputFile file; // held from open until the picture is written
        bool saved = false;
        std::string error;
    };
    bool quiet_;
    std::string program_;
    std::vector<std::unique_ptr<Shot>> shots_;
    std::vector<Shot*> armed_;
    pc::Machine* machine_ = nullptr;
};

// --- the recording ---------------------------------------------------------------

class RecordingOutput : public Output {
public:
    explicit RecordingOutput(const RunOptions& o) : options_(o) {}
    ~RecordingOutput() override
    {
        if (!recorder_) return;
        if (machine_) detach();
        // Never finished (the run did not start): the recorder ends what it
        // began and leaves no file when nothing was recorded.
        std::string ignored;
        recorder_->finish(end_, ignored);
    }
    std::string name() const override { return "--record"; }
    bool open(std::string& error) override
    {
        RecordSettings rs;
        rs.path = options_.record;
        rs.kind = *record_kind(options_.record);
        rs.size = {options_.record_width, options_.record_height};
        rs.audio_rate_hz = options_.audio_rate;
        rs.quality = options_.record_quality;
        rs.look = options_.look;
        rs.audio = !options_.no_adlib;
        if (options_.record_from) rs.start = estimated_ticks(*options_.record_from);
        recorder_ = make_recorder(rs, error);
        if (!recorder_) return false;
        // Its scaling, conversion and encoding beside the emulation.
        recorder_ = run_on_thread(std::move(recorder_));
        return true;
    }
    void start(pc::Machine& m) override
    {
        machine_ = &m;
        m.add_frame_sink(recorder_.get());
        volume_.emplace(recorder_.get(), options_.volume);
        m.add_audio_sink(&*volume_);
    }
    bool finish(pc::Machine& m, std::string& error) override
    {
        detach();
        std::unique_ptr<Recorder> recorder = std::move(recorder_);
        const bool finished = recorder->finish(m.now(), error);
        kept_seconds_ = recorder->kept_seconds();
        if (!finished) return false;
        if (!options_.quiet) {
            std::fprintf(stderr, "recorded %s (%.1f s%s)\n", recorder->path().c_str(), pc::ticks_to_seconds(m.now()),
                         recorder->silent() ? "; the machine has no sound card: the sound is silence" : "");
        }
        return true;
    }
    // How long the file plays, where the recorder knows it (whole, or cut
    // back after a failed write).
    void add_to_report(nlohmann::json& report) const override
    {
        if (kept_seconds_) report["recording_seconds"] = *kept_seconds_;
    }

private:
    void detach()
    {
        end_ = machine_->now();
        machine_->remove_frame_sink(recorder_.get());
        machine_->remove_audio_sink(&*volume_);
        machine_ = nullptr;
    }

    const RunOptions& options_;
    std::unique_ptr<Recorder> recorder_;
    std::optional<Volume> volume_; // the gain between the machine and recorder_
    pc::Machine* machine_ = nullptr;
    pc::ticks_t end_ = 0;
    std::optional<double> kept_seconds_;
};

// --- the register log ---------------------------------------------------------------

class VgmOutput : public Output {
public:
    VgmOutput(const RunOptions& o, const ProgramInfo& info) : path_(o.opl_log), title_(info.name) {}
    ~VgmOutput() override
    {
        // The observer holds a raw pointer to the writer, so it is taken off before the writer is
        // destroyed.
        detach();
        if (vgm_) {
            vgm_.reset();
            // Reached only when finish did not succeed. A log that was there before open is left
            // in place unless finish itself failed.
            if (created_ && plain_file(path_)) std::remove(path_.c_str());
        }
    }
    std::string name() const override { return "--opl-log"; }
    bool open(std::string& error) override
    {
        struct stat st{};
        // Asked before the writer opens the path, as afterwards the file would exist either way.
        created_ = stat(path_.c_str(), &st) != 0;
        vgm_ = std::make_unique<VgmWriter>();
        if (vgm_->open(path_, title_, error)) return true;
        vgm_.reset();
        return false;
    }
    void start(pc::Machine& m) override
    {
        // The card is there: the command line refuses --opl-log with --no-adlib.
        machine_ = &m;
        if (m.adlib())
            m.adlib()->set_write_observer(
                [w = vgm_.get()](pc::ticks_t t, uint8_t reg, uint8_t value) { w->write(t, reg, value); });
    }
    bool finish(pc::Machine& m, std::string& error) override
    {
        detach();
        if (vgm_->finish(m.now(), error)) {
            // With no writer left, the destructor leaves the finished log alone.
            vgm_.reset();
            return true;
        }
        // vgm_ stays set, so the destructor removes the file even if one was there before the run.
        created_ = true; // what is there is no valid log
        return false;
    }

private:
    void detach()
    {
        if (machine_ && machine_->adlib()) machine_->adlib()->set_write_observer(nullptr);
        machine_ = nullptr;
    }

    std::string path_, title_;
    std::unique_ptr<VgmWriter> vgm_;
    bool created_ = false;
    pc::Machine* machine_ = nullptr;
};

// --- the text dump --------------------------------------------------------------------

class TextDumpOutput : public Output {
public:
    explicit TextDumpOutput(const RunOptions& o) : path_(o.text_dump) {}
    std::string name() const override { return "--text-dump"; }
    bool open(std::string& error) override { return file_.open(path_, error); }
    bool finish(pc::Machine& m, std::string& error) override
    {
        FILE* f = file_.begin();
        for (const std::string& line : pc::text_screen_lines(m.vga())) {
            std::fputs(line.c_str(), f);
            std::fputc('\n', f);
        }
        return file_.close(error);
    }

private:
    std::string path_;
    OutputFile file_;
};

// --- standard output --------------------------------------------------------------------

// The program's console output goes to standard output as it is written
// (pc::Dos); a window run prints the final text screen there at its end.
// SIGPIPE is ignored (runner.cpp): a reader that went away, like a full
// disk, shows as a failed write here, and the run still finishes every
// other file and writes the report.
class StdoutOutput : public Output {
public:
    StdoutOutput(bool window, bool console) : window_(window), console_(console) {}
    std::string name() const override { return "standard output"; }
    bool open(std::string&) override { return true; }
    bool last() const override { return true; }
    bool finish(pc::Machine& m, std::string& error) override
    {
        // The final text screen, once, as the DOS prompt would show it.
        if (window_ && console_ && m.vga().text_mode()) {
            std::vector<std::string> lines = pc::text_screen_lines(m.vga());
            while (!lines.empty() && lines.back().empty()) lines.pop_back();
            for (const std::string& line : lines) std::printf("%s\n", line.c_str());
        }
        errno = 0;
        const bool flushed = std::fflush(stdout) == 0;
        if (flushed && !std::ferror(stdout)) return true;
        const int code = errno;
        pollfd p{STDOUT_FILENO, POLLOUT, 0};
        if (code == EPIPE || (poll(&p, 1, 0) == 1 && (p.revents & POLLERR))) error = std::strerror(EPIPE);
        else if (code != 0) error = std::strerror(code);
        else error = "a write failed";
        error += " (the program's output is incomplete)";
        return false;
    }

private:
    bool window_, console_;
};

// --- the report ---------------------------------------------------------------------------

class ReportOutput : public Output {
public:
    ReportOutput(const RunOptions& o, std::function<nlohmann::json()> contents)
        : path_(o.report), contents_(std::move(contents))
    {
    }
    std::string name() const override { return "--report"; }
    bool open(std::string& error) override { return file_.open(path_, error); }
    bool last() const override { return true; }
    bool finish(pc::Machine&, std::string& error) override
    {
        // The contents are asked for here and not at construction, so they can describe the run as
        // it ended.
        const std::string text = contents_().dump(2) + "\n";
        std::fputs(text.c_str(), file_.begin());
        return file_.close(error);
    }

private:
    std::string path_;
    std::function<nlohmann::json()> contents_;
    OutputFile file_;
};

} // namespace

// --- OutputFile ------------------------------------------------------------------------------

OutputFile::~OutputFile()
{
    // Covers every path that did not reach close() or keep(). After either of them the stream is
    // null and the flags are false, and this does nothing.
    discard();
}

bool OutputFile::open(const std::string& path, std::string& error)
{
    path_ = path;
    struct stat st{};
    // Must be found out before ::open, whose O_CREAT makes the file exist.
    created_ = stat(path.c_str(), &st) != 0;
    // No O_TRUNC: until the writing begins, a file that is there keeps its
    // contents (a run that does not start leaves it as it was).
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = "cannot create " + reason(path);
        created_ = false;
        return false;
    }
    // Devices and pipes are neither truncated nor removed; only a regular file is.
    plain_ = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    file_ = fdopen(fd, "w");
    if (!file_) {
        // The message is built first because ::close may change errno.
        error = "cannot write " + reason(path);
        ::close(fd);
        discard();
        return false;
    }
    return true;
}

// Returns the stream for writing, or null if none is open. The first call empties a regular file;
// later calls leave what has been written.
FILE* OutputFile::begin()
{
    if (file_ && !written_) {
        // From here the old contents are gone, so discard() removes the file even if it was there
        // before.
        written_ = true;
        if (plain_ && ftruncate(fileno(file_), 0) != 0) std::clearerr(file_);
    }
    return file_;
}

bool OutputFile::close(std::string& error)
{
    if (!file_) {
        error = path_ + ": not open";
        return false;
    }
    errno = 0;
    const bool flushed = std::fflush(file_) == 0;
    // Saved because fclose may set errno again.
    const int flush_errno = errno;
    // Also catches a write that failed before this flush.
    const bool clean = flushed && !std::ferror(file_);
    const bool closed = std::fclose(file_) == 0;
    const int close_errno = errno;
    file_ = nullptr;
    if (clean && closed) {
        created_ = written_ = false; // complete: it stays
        return true;
    }
    // The flush error comes first, being the earlier of the two. If only an earlier write failed,
    // its errno is unknown, and 0 selects the general message.
    errno = !flushed ? flush_errno : !closed ? close_errno : 0;
    error = "cannot write " + (errno ? reason(path_) : path_ + ": a write failed");
    // Makes discard() remove the file even when it was there before and begin() was never called.
    written_ = true;
    discard();
    return false;
}

// Closes the stream and gives up ownership: whatever is at the path stays, and a later discard()
// does nothing.
void OutputFile::keep()
{
    if (file_) std::fclose(file_);
    file_ = nullptr;
    created_ = written_ = false;
}

void OutputFile::discard()
{
    if (file_) std::fclose(file_);
    file_ = nullptr;
    // A file that was there before and was not written to stays as it was. One that open created,
    // or that writing has begun on, is removed.
    if ((created_ || written_) && plain_) std::remove(path_.c_str());
    created_ = written_ = false;
}

// --- scheduling ---------------------------------------------------------------------------------

void schedule_at(pc::Machine& m, const TimeSpec& t, std::function<void()> work)
{
    // A frame count is scheduled by the machine's own frames, not turned into ticks at the nominal
    // rate as estimated_ticks does.
    if (t.frames) m.schedule_frame(t.frame, std::move(work));
    else m.schedule(t.ticks, std::move(work));
}

// --- the list ----------------------------------------------------------------------------------

std::vector<std::unique_ptr<Output>> make_outputs(const OutputRequest& r)
{
    const RunOptions& o = r.options;
    std::vector<std::unique_ptr<Output>> outputs;
    if (!o.trace_io.empty()) outputs.push_back(std::make_unique<TraceOutput>(o));
    if (!o.screenshots.empty()) outputs.push_back(std::make_unique<ScreenshotOutput>(o, r.info));
    if (!o.record.empty()) outputs.push_back(std::make_unique<RecordingOutput>(o));
    if (!o.opl_log.empty()) outputs.push_back(std::make_unique<VgmOutput>(o, r.info));
    if (!o.text_dump.empty()) outputs.push_back(std::make_unique<TextDumpOutput>(o));
    // Present in every run, since the program's console output needs no option.
    outputs.push_back(std::make_unique<StdoutOutput>(r.window, r.stdout_is_console));
    // Last in the list, so that a caller finishing the outputs in order asks for the report's
    // contents after the others have ended.
    if (!o.report.empty()) outputs.push_back(std::make_unique<ReportOutput>(o, r.report_contents));
    return outputs;
}

} // namespace host
