// outputs.h - the things a run writes besides the screen and the speaker:
// the bus trace, screenshots, the recording, the register log, the text
// dump, standard output and the report.
//
// The session (runner.cpp) owns them as one list, each through the same
// three steps:
//   open    before anything is emulated: the file is taken hold of, so an
//           unwritable name is said at once and the run does not start;
//           a file that is there already is not touched yet
//   start   every output opened, the program about to start: it is
//           attached to the machine (a frame sink, the trace, ...)
//   finish  the program has ended and its last screen was shown: it is
//           detached and completed, with a status of its own; false, with
//           the reason, when it could not be written or never came
// An output dropped without finish (another could not be opened) detaches
// itself and removes the files it made; so does one whose writing failed,
// so no cut or empty file is left behind. Only plain files are removed:
// /dev/null, a device or a pipe given as the name is left alone.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/options.h"
#include "pc/machine.h"

namespace host {

class Output {
public:
    virtual ~Output() = default;
    // The option that asked for it, for messages ("--report").
    virtual std::string name() const = 0;
    virtual bool open(std::string& error) = 0;
    virtual void start(pc::Machine&) {}
    virtual bool finish(pc::Machine& machine, std::string& error) = 0;
    // Finished after the window has closed (the text the window run prints
    // then, and the report of the whole run).
    virtual bool last() const { return false; }
    // Its own figures for the run's report, once finished.
    virtual void add_to_report(nlohmann::json&) const {}
};

// A file written through stdio, every write and the close checked.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Closes the file and removes it if it is a plain file this run made
    // or wrote: it was never completed.
    ~OutputFile();

    // Opens path for writing without changing it yet; false with the
    // reason.
    bool open(const std::string& path, std::string& error);
    // Empties it: the writing begins.
    FILE* begin();
    FILE* get() const { return file_; }
    // Closes it: false, with the reason, when a write or the close failed
    // (the file is then removed).
    bool close(std::string& error);
    // Closes it and lets it stand: another writer has completed it.
    void keep();
    const std::string& path() const { return path_; }

private:
    void discard();

    std::string path_;
    FILE* file_ = nullptr;
    bool created_ = false; // made by this run
    bool written_ = false; // begun: its old contents are gone
    bool plain_ = false;   // a regular file (not a device or a pipe)
};

// The outputs the options ask for, in the order they are finished:
// trace, screenshots, recording, register log, text dump, standard
// output, report. report_contents is called when the report is written
// (after everything else has finished).
struct OutputRequest {
    const RunOptions& options;
    const ProgramInfo& info;
    bool window = false;       // a window run (the final text screen is printed at its end)
    bool stdout_is_console = false;
    std::function<nlohmann::json()> report_contents;
};
std::vector<std::unique_ptr<Output>> make_outputs(const OutputRequest& request);

// Runs work at time t on the machine's clock: at frame t.frame when t is
// given in frames, else at tick t.ticks.
void schedule_at(pc::Machine& m, const TimeSpec& t, std::function<void()> work);

} // namespace host
