// intro_harness.h - running the intro (or pieces of it) on the machine and
// reading back what it did: page memory, the DAC, composed frames, and the
// stage boundaries as the port trace shows them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "intro/data/intro_data.h"
#include "intro/intro.h"
#include "hw.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/trace.h"
#include "pc/vga/adapter.h"

namespace intro_test {

// The intro's mode: three 360 x 200 pages, 90 bytes a line in each plane.
inline constexpr int BYTES_PER_LINE = 90;
inline constexpr int PAGE_BYTES = 18'000;
inline constexpr int PAGE_WIDTH = 360;
inline constexpr int PAGE_HEIGHT = 200;
inline constexpr int SCREEN_WIDTH = 320;
inline constexpr int SCREEN_HEIGHT = 200;
inline constexpr int PICTURE_PALETTE_BYTES = 768;

// DAC writes of each stage, as vga_set_dac calls (one write-index write each).
inline constexpr int FADE_DAC_WRITES = 65 * 256;
inline constexpr int PALETTE_DAC_WRITES = 256;

// Pixel (x, y) of page p in the intro's mode, read without side effects.
inline uint8_t page_pixel(pc::Machine& m, int page, int x, int y)
{
    const int offset = page * PAGE_BYTES + y * BYTES_PER_LINE + x / 4;
    return m.vga().plane(x % 4, static_cast<uint16_t>(offset));
}

// A 6-bit DAC colour as the frames carry it (each component widened to
// 8 bits, 3Fh -> FFh).
inline uint32_t rgb_of_dac6(uint8_t r, uint8_t g, uint8_t b)
{
    auto widen = [](uint8_t v) { return static_cast<uint32_t>((v << 2) | (v >> 4)); };
    return widen(r) << 16 | widen(g) << 8 | widen(b);
}
// The colour of palette index i of an embedded picture.
inline uint32_t picture_rgb(const uint8_t* picture, uint8_t i)
{
    return rgb_of_dac6(picture[3 * i], picture[3 * i + 1], picture[3 * i + 2]);
}

// Screen pixel (sx, sy) of a 320 x 200 picture however the frame scans it
// (doubled lines, wider dots).
inline uint32_t screen_pixel(const pc::Frame& f, int sx, int sy)
{
    const int fx = sx * f.width / SCREEN_WIDTH;
    const int fy = sy * f.height / SCREEN_HEIGHT;
    return f.pixels[static_cast<size_t>(fy) * f.width + fx];
}

inline bool all_black(const pc::Frame& f)
{
    for (uint32_t p : f.pixels)
        if (p != 0) return false;
    return true;
}

inline uint64_t frame_hash(const pc::Frame& f)
{
    uint64_t h = 14695981039346656037ull;
    for (uint32_t p : f.pixels) {
        h ^= p;
        h *= 1099511628211ull;
    }
    return h ^ static_cast<uint64_t>(f.width) << 48 ^ static_cast<uint64_t>(f.height) << 32;
}

// What a test keeps of every composed frame.
struct FrameInfo {
    uint64_t number;
    pc::ticks_t time;
    bool black;
    bool text_mode;
    uint64_t hash;
};

class FrameLog : public pc::FrameSink {
public:
    void on_frame(const pc::Frame& f) override
    {
        frames.push_back({f.number, f.time, all_black(f), f.text_mode, frame_hash(f)});
        if (on_each) on_each(f);
    }
    // Frames whose retrace falls in (from, to].
    std::vector<FrameInfo> between(pc::ticks_t from, pc::ticks_t to) const
    {
        std::vector<FrameInfo> out;
        for (const FrameInfo& f : frames)
            if (f.time > from && f.time <= to) out.push_back(f);
        return out;
    }
    size_t count_between(pc::ticks_t from, pc::ticks_t to) const { return between(from, to).size(); }

    std::vector<FrameInfo> frames;
    std::function<void(const pc::Frame&)> on_each;
};

// Stage boundaries read from the port trace.
struct TraceView {
    explicit TraceView(const std::vector<pc::TraceRecord>& r) : records(r)
    {
        for (size_t i = 0; i < records.size(); i++)
            if (records[i].kind == pc::TraceKind::port_out8 && records[i].address == DAC_WRITE_INDEX)
                dac_writes.push_back(i);
    }
    pc::ticks_t dac_write_time(size_t n) const { return records[dac_writes.at(n)].time; }

    // The time a run of retrace waits ends: the n-th time a read of input
    // status 1 after record `after` sees the retrace bit set following one
    // that saw it clear (a wait returns on that read).
    pc::ticks_t retrace_starts_seen(size_t after, int n) const
    {
        bool seen_clear = false;
        for (size_t i = after + 1; i < records.size(); i++) {
            const pc::TraceRecord& r = records[i];
            if (r.kind != pc::TraceKind::port_in8 || r.address != INPUT_STATUS_1) continue;
            const bool set = (r.value & STATUS1_VERTICAL_RETRACE) != 0;
            if (!set) {
                seen_clear = true;
            } else if (seen_clear) {
                seen_clear = false;
                if (--n == 0) return r.time;
            }
        }
        return UINT64_MAX;
    }

    // A fade whose first DAC write is write number first: its start (the
    // first write) and its end (the return of the last step's second wait).
    pc::ticks_t fade_start(size_t first) const { return dac_write_time(first); }
    pc::ticks_t fade_end(size_t first) const
    {
        return retrace_starts_seen(dac_writes.at(first + FADE_DAC_WRITES - 1), 2);
    }

    // Records of a kind at a port in the time range (from, to).
    size_t count_port(pc::TraceKind kind, uint32_t port, pc::ticks_t from, pc::ticks_t to) const
    {
        size_t n = 0;
        for (const pc::TraceRecord& r : records)
            if (r.kind == kind && r.address == port && r.time > from && r.time < to) n++;
        return n;
    }

    const std::vector<pc::TraceRecord>& records;
    std::vector<size_t> dac_writes; // record indices of the DAC write-index writes
};

// The DAC write numbers at which the stages of a complete run begin.
struct RunStages {
    static constexpr size_t opening_fade = 0;
    static constexpr size_t font_palette = opening_fade + FADE_DAC_WRITES;
    static constexpr size_t backdrop_palette = font_palette + PALETTE_DAC_WRITES;
    static constexpr size_t black_palette = backdrop_palette + PALETTE_DAC_WRITES;
    static constexpr size_t backdrop_fade_in = black_palette + PALETTE_DAC_WRITES;
    static constexpr size_t closing_fade = backdrop_fade_in + FADE_DAC_WRITES;
    static constexpr size_t exit_black = closing_fade + FADE_DAC_WRITES;
    static constexpr size_t exit_fade_in = exit_black + PALETTE_DAC_WRITES;
    static constexpr size_t total = exit_fade_in + FADE_DAC_WRITES;
};

// Something on the caller's screen, so that the opening fade has a picture
// to fade, shown for a couple of frames before the intro starts.
inline void dos_prompt()
{
    con_puts("C:\\BBS>intro");
    for (int k = 0; k < 2; k++) {
        while (inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE) {
        }
        while (!(inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE)) {
        }
    }
}

// The intro run on a machine with the port trace on and every frame logged.
struct IntroRun {
    explicit IntroRun(const pc::MachineConfig& config = {}, bool log_frames = true) : m(config)
    {
        m.trace().ports = true;
        if (log_frames) m.add_frame_sink(&log);
    }
    void press_at(double seconds, uint16_t key)
    {
        m.schedule(pc::seconds_to_ticks(seconds), [this, key] { m.keyboard().press(key); });
    }
    int run(const std::vector<std::string>& args = {})
    {
        rc = m.run(
            [](int argc, char** argv) {
                dos_prompt();
                return intro::main(argc, argv);
            },
            args, "INTRO.EXE");
        return rc;
    }
    TraceView trace() { return TraceView(m.trace().records()); }

    pc::Machine m;
    FrameLog log;
    int rc = -1;
};

inline pc::MachineConfig no_card()
{
    pc::MachineConfig c;
    c.adlib = false;
    return c;
}

} // namespace intro_test
