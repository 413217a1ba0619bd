// library_fixture.h - what the graphics library's tests share: a machine to
// run program-side code on, the library state as a fresh program has it, the
// port trace without its times, and a model of the four planes.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "hw.h"
#include "pc/machine.h"
#include "pc/trace.h"
#include "pc/vga/adapter.h"
#include "vga/vga.h"

namespace vgatest {

// The library's state is one static set, shared by every test in the
// process: each test starts from it as a program starts, all zero.
inline void reset_library_state()
{
    vga_bytes_per_line = vga_virtual_height = vga_page_count = vga_page_size = 0;
    for (uint16_t& o : vga_page_offset) o = 0;
    vga_display_page = vga_active_page = 0;
    vga_window_x = vga_window_y = vga_window_offset = 0;
    vga_window_x_limit = vga_window_y_limit = 0;
    vga_active_base = vga_font_low = vga_font_high = far_ptr{};
}

// Every variable of the library state, to compare before and after a call.
struct LibraryState {
    uint16_t bytes_per_line, virtual_height, page_count, page_offset[4], page_size;
    uint16_t display_page, active_page, window_x, window_y, window_offset;
    uint16_t window_x_limit, window_y_limit;
    far_ptr active_base, font_low, font_high;
    bool operator==(const LibraryState&) const = default;
};

inline LibraryState library_state()
{
    return {vga_bytes_per_line, vga_virtual_height, vga_page_count,
            {vga_page_offset[0], vga_page_offset[1], vga_page_offset[2], vga_page_offset[3]},
            vga_page_size, vga_display_page, vga_active_page, vga_window_x, vga_window_y,
            vga_window_offset, vga_window_x_limit, vga_window_y_limit, vga_active_base,
            vga_font_low, vga_font_high};
}

// One bus access as the trace records it, without its time.
struct Access {
    pc::TraceKind kind;
    uint32_t address;
    uint16_t value;
    bool operator==(const Access&) const = default;
};

inline Access out8(uint16_t port, uint8_t value) { return {pc::TraceKind::port_out8, port, value}; }
inline Access out16(uint16_t port, uint16_t value) { return {pc::TraceKind::port_out16, port, value}; }
inline Access in8(uint16_t port, uint8_t value) { return {pc::TraceKind::port_in8, port, value}; }
inline Access interrupt(uint8_t vector, uint16_t ax) { return {pc::TraceKind::interrupt, vector, ax}; }
inline Access write8(uint32_t linear, uint8_t value) { return {pc::TraceKind::mem_write8, linear, value}; }

inline std::ostream& operator<<(std::ostream& os, const Access& a)
{
    return os << pc::Trace::format(pc::TraceRecord{0, a.kind, a.address, a.value});
}

// The records of the trace, times dropped; optionally without the polls of
// input status 1 (their number depends on where in the frame a call starts).
inline std::vector<Access> accesses(const pc::Trace& trace, bool keep_status_polls = false)
{
    std::vector<Access> out;
    for (const pc::TraceRecord& r : trace.records()) {
        if (!keep_status_polls && r.kind == pc::TraceKind::port_in8 && r.address == INPUT_STATUS_1)
            continue;
        out.push_back({r.kind, r.address, r.value});
    }
    return out;
}

// Only the records of one kind and address (e.g. the byte writes to 3C5h).
inline std::vector<uint16_t> values_of(const pc::Trace& trace, pc::TraceKind kind, uint32_t address)
{
    std::vector<uint16_t> out;
    for (const pc::TraceRecord& r : trace.records())
        if (r.kind == kind && r.address == address) out.push_back(r.value);
    return out;
}

// The four planes, as a model to compare the adapter's memory with.
struct Planes {
    std::array<std::vector<uint8_t>, 4> bytes{std::vector<uint8_t>(PLANE_BYTES),
                                              std::vector<uint8_t>(PLANE_BYTES),
                                              std::vector<uint8_t>(PLANE_BYTES),
                                              std::vector<uint8_t>(PLANE_BYTES)};

    uint8_t& at(int plane, uint32_t offset) { return bytes[plane][offset % PLANE_BYTES]; }

    // Pixel (x, y) of the page at base, with the library's 16-bit addressing:
    // x is taken whole (a bitmap's columns run on past 65,535 as the
    // hardware's offsets do), the offset wraps modulo 65,536.
    uint8_t& pixel(uint16_t base, uint16_t bytes_per_line, uint32_t x, uint32_t y)
    {
        return at(static_cast<int>(x % 4), base + y * bytes_per_line + x / 4);
    }

    bool operator==(const Planes&) const = default;
};

inline Planes snapshot(const pc::Vga& vga)
{
    Planes p;
    for (int plane = 0; plane < 4; ++plane)
        for (uint32_t o = 0; o < PLANE_BYTES; ++o)
            p.bytes[plane][o] = vga.plane(plane, static_cast<uint16_t>(o));
    return p;
}

// The first difference between two plane images, for a readable failure.
inline ::testing::AssertionResult same_planes(const Planes& expected, const Planes& actual)
{
    for (int plane = 0; plane < 4; ++plane)
        for (uint32_t o = 0; o < PLANE_BYTES; ++o)
            if (expected.bytes[plane][o] != actual.bytes[plane][o])
                return ::testing::AssertionFailure()
                       << "plane " << plane << " offset " << o << ": expected "
                       << int(expected.bytes[plane][o]) << ", found " << int(actual.bytes[plane][o]);
    return ::testing::AssertionSuccess();
}

// A machine, fast pacing, with the library state of a fresh program.
class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override { reset_library_state(); }

    // Runs body as the program.
    void run(const std::function<void()>& body)
    {
        m.run([&](int, char**) {
            body();
            return 0;
        });
    }

    // Runs body in the intro's mode: mode 0 with three 360 x 200 pages
    // (90 bytes a line, pages at 0, 18,000 and 36,000).
    void run_in_intro_mode(const std::function<void()>& body)
    {
        run([&] {
            ASSERT_EQ(vga_set_tweaked_mode(0, 360, 200, 3), -1);
            body();
        });
    }

    // Runs step with the port trace (and, when asked, the video memory and
    // interrupt trace) on, and returns what it recorded.
    const pc::Trace& traced(const std::function<void()>& step, bool video_memory = false,
                            bool interrupts = false)
    {
        pc::Trace& t = m.trace();
        t.clear();
        t.ports = true;
        t.video_memory = video_memory;
        t.interrupts = interrupts;
        step();
        t.ports = t.video_memory = t.interrupts = false;
        return t;
    }

    // Puts a copy of bytes in conventional memory, for the library's far
    // pointer arguments.
    static far_ptr far_bytes(const std::vector<uint8_t>& bytes)
    {
        far_ptr p = far_static(bytes.data(), bytes.size());
        EXPECT_FALSE(far_is_null(p));
        return p;
    }

    // Fills offsets first .. first + count - 1 of each plane with a pattern
    // that differs from byte to byte and plane to plane (never 0), through
    // the map mask as a program would.
    static void fill_pattern(uint16_t first, uint32_t count)
    {
        for (uint8_t plane = 0; plane < 4; ++plane) {
            outw(SEQ_INDEX, hilo(static_cast<uint8_t>(1 << plane), SEQ_MAP_MASK));
            for (uint32_t i = 0; i < count; ++i) {
                uint16_t o = static_cast<uint16_t>(first + i);
                pokeb(mk_far(VGA_GRAPHICS_SEGMENT, o), pattern_byte(plane, o));
            }
        }
    }
    static uint8_t pattern_byte(int plane, uint16_t offset)
    {
        return static_cast<uint8_t>(1 + (offset * 7 + offset / 97 + plane * 61) % 255);
    }

    pc::Machine m;
};

} // namespace vgatest
