// host_pause.h - the host's pause: the whole machine stands still (its
// clock, so its sound and its picture), on a key no DOS program can see,
// and goes on one retrace or one scan line at a time while paused.
//
// The machine runs on the program's thread; it can be held only where it
// hands the host something. A HostPause is a frame sink: at each vertical
// retrace (the frame just handed out to the window before it) it holds the
// program's thread while paused, so nothing moves: no access, no event,
// no sample. A frame step lets the machine run to the next retrace, where
// it is held again; a line step to the start of the next scan line (host
// work on the machine's clock, one line's time on), where it is held
// too. A pause asked for on the program's thread (a key script's
// hostpause) holds right there. While held, the host time that passes is
// not the machine's: the pacer is started again from the machine's clock
// when it goes on, so it does not race to catch up.
#pragma once

#include <condition_variable>
#include <deque>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "pc/frame.h"
#include "pc/scheduler.h"

namespace pc {
class Machine;
}

namespace host {

class HostPause : public pc::FrameSink {
public:
    // Where the held machine stands.
    struct Position {
        bool paused = false;
        uint64_t frame = 0;   // frames handed out so far (the last one's number + 1)
        pc::ticks_t ticks = 0; // the machine's clock
        int line = 0;         // the beam's scan line
    };

    // pacer: started again from the machine's clock after each hold
    // (nullptr: fast pacing, nothing to start again).
    explicit HostPause(pc::Pacer* pacer = nullptr) : pacer_(pacer) {}

    // The machine to hold (nullptr: none; every hold is let go).
    void attach(pc::Machine* machine);
    // Told on the program's thread each time the machine is held (at a
    // pause, after each step) and when it goes on; it may read position().
    void on_change(std::function<void()> listener) { listener_ = std::move(listener); }

    // Any thread.
    void toggle();
    void pause();
    void resume();
    void step_frame(); // while paused: one retrace more
    void step_line();  // while paused: one scan line more
    bool paused() const;
    Position position() const;

    // The program's thread.
    void on_frame(const pc::Frame& frame) override;
    // A pause asked for on the machine's own clock (a key script): holds
    // now, and takes the steps given, one a hold, without waiting: a frame
    // step, a line step, or resume. When they are spent without a resume
    // the machine stays paused for the user, or goes on when there is no
    // user to wait for (wait_for_user false: a headless run).
    enum class ScriptStep { frame, line, resume };
    void pause_here(std::vector<ScriptStep> steps);
    void set_wait_for_user(bool wait) { wait_for_user_ = wait; }
    // Every hold so far, in order (for the run's report and tests).
    std::vector<Position> holds() const;

private:
    // The program's thread, the machine attached; at: the tick it stands at
    // (a retrace, a line's start, or now).
    void hold(pc::ticks_t at);

    pc::Pacer* pacer_;
    pc::Machine* machine_ = nullptr;
    std::function<void()> listener_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool paused_ = false;
    int frame_steps_ = 0, line_steps_ = 0;
    Position position_;
    std::vector<Position> holds_;
    std::deque<ScriptStep> script_;
    bool script_resumes_ = false;
    bool wait_for_user_ = true;
};

} // namespace host
