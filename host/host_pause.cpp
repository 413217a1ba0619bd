// host_pause.cpp - see host_pause.h.
#include "host/host_pause.h"

#include "pc/machine.h"
#include "pc/vga/adapter.h"

namespace host {

void HostPause::attach(pc::Machine* machine)
{
    {
        std::lock_guard lock(mutex_);
        machine_ = machine;
        if (!machine) paused_ = false;
    }
    changed_.notify_all();
}

void HostPause::toggle()
{
    {
        std::lock_guard lock(mutex_);
        paused_ = !paused_;
        frame_steps_ = line_steps_ = 0;
    }
    changed_.notify_all();
}

void HostPause::pause()
{
    std::lock_guard lock(mutex_);
    paused_ = true;
}

void HostPause::resume()
{
    {
        std::lock_guard lock(mutex_);
        paused_ = false;
        frame_steps_ = line_steps_ = 0;
    }
    changed_.notify_all();
}

void HostPause::step_frame()
{
    {
        std::lock_guard lock(mutex_);
        if (paused_) ++frame_steps_;
    }
    changed_.notify_all();
}

void HostPause::step_line()
{
    {
        std::lock_guard lock(mutex_);
        if (paused_) ++line_steps_;
    }
    changed_.notify_all();
}

bool HostPause::paused() const
{
    std::lock_guard lock(mutex_);
    return paused_;
}

HostPause::Position HostPause::position() const
{
    std::lock_guard lock(mutex_);
    return position_;
}

void HostPause::on_frame(const pc::Frame& frame)
{
    bool held;
    {
        std::lock_guard lock(mutex_);
        held = paused_ && machine_;
    }
    if (held) hold(frame.time);
}

void HostPause::pause_here(std::vector<ScriptStep> steps)
{
    {
        std::lock_guard lock(mutex_);
        paused_ = true;
        frame_steps_ = line_steps_ = 0;
        script_.assign(steps.begin(), steps.end());
        script_resumes_ = !wait_for_user_;
    }
    if (machine_) hold(machine_->now());
}

std::vector<HostPause::Position> HostPause::holds() const
{
    std::lock_guard lock(mutex_);
    return holds_;
}

void HostPause::hold(pc::ticks_t at)
{
    pc::Machine& m = *machine_;
    bool line_step = false;
    {
        std::unique_lock lock(mutex_);
        position_ = {true, m.frames(), at, m.vga().timing().line_at(at)};
        holds_.push_back(position_);
    }
    if (listener_) listener_();
    {
        std::unique_lock lock(mutex_);
        // A script's steps are taken one a hold, at once; once they are
        // spent a script's pause waits for the user, or (no user: a
        // headless run) goes on.
        if (!script_.empty()) {
            const ScriptStep step = script_.front();
            script_.pop_front();
            if (step == ScriptStep::frame) ++frame_steps_;
            else if (step == ScriptStep::line) ++line_steps_;
            else paused_ = false;
        } else if (script_resumes_) {
            paused_ = false;
            script_resumes_ = false;
        }
        changed_.wait(lock, [this] { return !paused_ || !machine_ || frame_steps_ > 0 || line_steps_ > 0; });
        if (paused_ && machine_) {
            if (frame_steps_ > 0) {
                --frame_steps_; // held again at the next retrace (on_frame)
            } else {
                --line_steps_;
                line_step = true;
            }
        }
        position_.paused = paused_;
    }
    if (line_step) {
        // Held again where the next scan line begins.
        const pc::Timing& t = m.vga().timing();
        const pc::ticks_t line = t.line_ticks();
        const pc::ticks_t next = t.frame_start() + (at - t.frame_start()) / line * line + line;
        m.schedule(next, [this, next] {
            bool held;
            {
                std::lock_guard lock(mutex_);
                held = paused_ && machine_;
            }
            if (held) hold(next);
        });
    }
    if (pacer_) pacer_->start(m.now());
    if (!paused() && listener_) listener_();
}

} // namespace host
