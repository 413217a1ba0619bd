// clock.h - the machine's one master clock.
//
// Time is an integer count of master ticks. The master rate is the least
// common multiple of the VGA's two dot clocks (25.175 MHz and 28.322 MHz),
// so every dot, character, scan line and frame of every mode is a whole
// number of ticks. Other periodic sources (the 1,193,182 Hz timer input, the
// 49,716 Hz OPL sample clock, the 48,000 Hz output rate) are placed exactly
// too: event n of a source of rate r falls on tick floor(n × MASTER_HZ / r),
// computed without rounding error, so nothing drifts however long a run.
// No floating point anywhere in time keeping: runs are reproducible bit for
// bit.
#pragma once

#include <cstdint>

namespace pc {

using ticks_t = uint64_t;
// The time of an event that is not pending.
inline constexpr ticks_t NEVER = UINT64_MAX;

// 128-bit intermediate for exact products of ticks and rates.
__extension__ typedef unsigned __int128 wide_t;

inline constexpr ticks_t MASTER_HZ = 14'260'127'000'000; // lcm(25,175,000, 28,322,000, 1,000,000)
inline constexpr ticks_t TICKS_PER_DOT_25 = MASTER_HZ / 25'175'000; // 566,440
inline constexpr ticks_t TICKS_PER_DOT_28 = MASTER_HZ / 28'322'000; // 503,500
static_assert(TICKS_PER_DOT_25 * 25'175'000 == MASTER_HZ);
static_assert(TICKS_PER_DOT_28 * 28'322'000 == MASTER_HZ);

inline constexpr ticks_t TICKS_PER_SECOND = MASTER_HZ;
inline constexpr ticks_t TICKS_PER_MICROSECOND = MASTER_HZ / 1'000'000;
static_assert(TICKS_PER_MICROSECOND * 1'000'000 == MASTER_HZ);

// The tick on which event n of a source of rate_hz falls.
inline constexpr ticks_t event_time(uint64_t n, uint64_t rate_hz)
{
    return static_cast<ticks_t>(static_cast<wide_t>(n) * MASTER_HZ / rate_hz);
}
// The number of events of a source of rate_hz that fall on ticks <= t
// (events 0 .. result - 1 have happened by t).
inline constexpr uint64_t events_by(ticks_t t, uint64_t rate_hz)
{
    return static_cast<uint64_t>(
        ((static_cast<wide_t>(t) + 1) * rate_hz + MASTER_HZ - 1) / MASTER_HZ);
}

inline constexpr ticks_t seconds_to_ticks(double s)
{
    return static_cast<ticks_t>(s * static_cast<double>(MASTER_HZ) + 0.5);
}
inline constexpr double ticks_to_seconds(ticks_t t)
{
    return static_cast<double>(t) / static_cast<double>(MASTER_HZ);
}

// Bus timing: what one access costs the program in virtual time. Taken from
// an 8 MHz ISA bus: an 8-bit I/O cycle of about 0.5 µs (six reads of the
// AdLib status port take the 3.3 µs that the AdLib notes give), a video
// memory cycle of about 0.25 µs, and a cycle of the processor's own memory
// (RAM and ROM, on the processor's bus with a wait state) of 0.1 µs.
// Program code is not timed, only its bus traffic; every access of it costs
// its cycle, so a loop that polls a port or a word of RAM that an interrupt
// changes waits exactly as long as on the PC, and a counted run of reads
// lasts its count of cycles.
inline constexpr ticks_t IO_ACCESS_TICKS = TICKS_PER_MICROSECOND / 2;     // 0.5 µs
inline constexpr ticks_t VIDEO_ACCESS_TICKS = TICKS_PER_MICROSECOND / 4;  // 0.25 µs
inline constexpr ticks_t MEMORY_ACCESS_TICKS = TICKS_PER_MICROSECOND / 10; // 0.1 µs

} // namespace pc
