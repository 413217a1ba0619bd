// runner.h - one program's executable: parse the command line, build the
// machine, run the program on it, write what was asked for.
//
// Each executable is a few lines (host/main_NAME.cpp) that hand their
// program to run_program. The process exit status is the program's DOS
// exit code; 2 for a command-line error; 1 when an output file could not be
// written.
#pragma once

#include "host/options.h"

namespace host {

int run_program(int argc, char** argv, const ProgramInfo& info);

// The parts, for tests and other front ends.
pc::MachineConfig machine_config(const RunOptions& options);
// Runs the program on a machine set up from options (keys, until,
// screenshots, trace, recording, text dump, report). Returns the exit status.
int run_headless(const RunOptions& options, const ProgramInfo& info);

} // namespace host
