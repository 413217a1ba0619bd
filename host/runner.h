// host/ is the front end, the host side: the command line, the runner that
// builds the machine and runs a program on it, the window and sound, the
// recorders. It drives the machine and never the program directly.
//
// runner.h - one program's executable: parse the command line, build the
// machine, run the program on it, show it or write what was asked for.
//
// Each executable's main hands its program to run_program: a generated one
// (add_dos_program in cmake/DosProgram.cmake), or the program's own
// (host/main_intro.cpp).
//
// Without --headless the program runs in a window (window.h) in real time,
// with sound (audio_out.h); with no display (no X11 or Wayland, or SDL
// cannot open a window) it says so and renders headless instead: the
// program's default key script (ProgramInfo::headless_keys) into
// PROGRAM.mp4 in the current directory (or the --record file), named on
// the terminal. --headless runs on the virtual clock as fast as the host
// allows, with scripted keys, and shows a progress bar on a terminal when
// the run's length is known.
//
// Standard output: DOS handle 1 is the console whatever the host's
// standard output is (a terminal, a file, a pipe): the text is on the
// emulated screen, and in a headless run copied to standard output as it
// is written. In a window it is not; instead, when the window closes, the
// final text screen (the intro's exit panel) is printed once, in UTF-8,
// as a DOS prompt would leave it. --dos-redirect makes handle 1 the
// host's standard output, as DOS redirection does: the screen shows none
// of it.
//
// The end: when the program ends, the screen as it left it is shown for
// one more frame (pc::Machine::show_final_frame), so the window, a
// recording and a screenshot end on it. A headless run ends
// HEADLESS_IDLE_SECONDS of virtual time after its last scheduled event
// whatever the program does (options.h).
//
// Outputs (outputs.h): every file asked for is opened before anything is
// emulated, and finished after the end with a status of its own; what was
// asked for and not made (a screenshot or a recording past the end, a
// full disk, a closed standard output) is said, leaves no broken file, and
// gives EXIT_OUTPUT_FAILED.
//
// SIGINT and SIGTERM are a Ctrl-Break for the program, as closing the
// window is: the program ends its own way, recordings are finalised.
// SIGPIPE is ignored: a closed standard output is an output failure.
//
// A program that crashes, that does not take such a break within a grace,
// or (headless) that has not called the machine for --stall-limit, is
// stopped from the host's side and its outputs finished (supervisor.h).
//
// Exit status: the program's DOS exit code (the intro: 0 after Esc, 1 when
// ended by Ctrl-Break, Ctrl-C, a signal, --until or closing the window);
// EXIT_USAGE (2) for a command-line error; EXIT_OUTPUT_FAILED (74) when an
// output could not be written or never came, whatever the program's code;
// before it, EXIT_PROGRAM_STOPPED (124) for a program stopped for not
// answering and 128 + the signal for one that crashed.
#pragma once

#include <string>

#include "host/options.h"
#include "pc/machine_config.h"

namespace host {

int run_program(int argc, char** argv, const ProgramInfo& info);

// The parts, for tests and other front ends.
pc::MachineConfig machine_config(const RunOptions& options);
// Runs the program on a machine set up from options (keys, until,
// screenshots, trace, recording, register log, text dump, report) on the
// virtual clock, without the program's default script. Returns the exit
// status.
int run_headless(const RunOptions& options, const ProgramInfo& info);
// The options of the no-display render: options with the program's
// default keys (unless keys or --until were given) and a recording into
// PROGRAM.mp4 (PROGRAM-2.mp4, ... if taken) unless one was asked for.
RunOptions headless_fallback(const RunOptions& options, const ProgramInfo& info);

} // namespace host
