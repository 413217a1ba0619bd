// The timer: IRQ 0 at 1,193,182 / 65,536 Hz, the BIOS tick count and its
// midnight wrap, and the int 1Ch hook a program installs through DOS.
#include <gtest/gtest.h>

#include "dos.h"
#include "hw.h"
#include "pc/machine.h"
#include "pc/pit.h"

namespace {

uint32_t tick_count()
{
    return static_cast<uint32_t>(peekw(BDA_SEGMENT, BDA_TIMER_COUNT)) |
           static_cast<uint32_t>(peekw(BDA_SEGMENT, BDA_TIMER_COUNT + 2)) << 16;
}

int hook_calls = 0;
void count_hook()
{
    ++hook_calls;
}

TEST(Pit, TickCountFollowsTheBiosRate)
{
    // After t seconds the count is floor(t * 1,193,182 / 65,536).
    for (uint64_t seconds : {1u, 10u, 60u}) {
        pc::Machine m;
        uint32_t count = 0;
        m.run([&](int, char**) {
            m.scheduler().wait_until(seconds * pc::MASTER_HZ);
            count = tick_count();
            return 0;
        });
        EXPECT_EQ(count, seconds * PIT_INPUT_HZ / 65536) << seconds << " s";
    }
}

TEST(Pit, HookInstalledThroughDosRunsOncePerTickAndCanBeRemoved)
{
    pc::Machine m;
    hook_calls = 0;
    m.run([&](int, char**) {
        regs16 r;
        r.ax = hilo(0x35, INT_USER_TICK);
        intcall(INT_DOS, r);
        const far_ptr previous = mk_far(r.es, r.bx);

        const far_ptr hook = isr_far(&count_hook);
        r.ax = hilo(0x25, INT_USER_TICK);
        r.ds = hook.seg;
        r.dx = hook.off;
        intcall(INT_DOS, r);
        const uint32_t before = tick_count();
        m.scheduler().wait_until(m.now() + pc::MASTER_HZ); // one second
        EXPECT_EQ(hook_calls, static_cast<int>(tick_count() - before));
        EXPECT_GE(hook_calls, 18);

        r.ax = hilo(0x25, INT_USER_TICK);
        r.ds = previous.seg;
        r.dx = previous.off;
        intcall(INT_DOS, r);
        const int calls = hook_calls;
        m.scheduler().wait_until(m.now() + pc::MASTER_HZ);
        EXPECT_EQ(hook_calls, calls);
        return 0;
    });
}

TEST(Pit, CountWrapsAtMidnight)
{
    pc::Machine m;
    m.run([&](int, char**) {
        pokew(BDA_SEGMENT, BDA_TIMER_COUNT, static_cast<uint16_t>(BIOS_TICKS_PER_DAY - 1));
        pokew(BDA_SEGMENT, BDA_TIMER_COUNT + 2, static_cast<uint16_t>((BIOS_TICKS_PER_DAY - 1) >> 16));
        pokeb(BDA_SEGMENT, BDA_TIMER_ROLLOVER, 0);
        const uint64_t ticks = m.pit().ticks();
        while (m.pit().ticks() == ticks) m.scheduler().wait_next_event();
        EXPECT_EQ(tick_count(), 0u);
        EXPECT_EQ(peekb(BDA_SEGMENT, BDA_TIMER_ROLLOVER), 1);
        return 0;
    });
}

TEST(Pit, ReprogrammedDivisorChangesTheRate)
{
    pc::Machine m;
    m.run([&](int, char**) {
        outb(PIT_MODE_COMMAND, 0x36); // channel 0, low/high, mode 3
        outb(PIT_CHANNEL0, 0x00);
        outb(PIT_CHANNEL0, 0x10);     // divisor 1000h: 291.3 Hz
        const uint32_t before = tick_count();
        m.scheduler().wait_until(m.now() + pc::MASTER_HZ);
        const uint32_t per_second = tick_count() - before;
        EXPECT_NEAR(per_second, PIT_INPUT_HZ / 4096, 1);
        return 0;
    });
}

} // namespace

namespace {

void hook_with_port_write()
{
    outb(DAC_WRITE_INDEX, 0x42);
}

TEST(Pit, TickHookAccessesAreTracedAsTheProgramsOwn)
{
    pc::Machine m;
    m.trace().ports = true;
    m.run([&](int, char**) {
        const far_ptr hook = isr_far(&hook_with_port_write);
        regs16 r;
        r.ax = hilo(0x25, INT_USER_TICK);
        r.ds = hook.seg;
        r.dx = hook.off;
        intcall(INT_DOS, r);
        m.scheduler().wait_until(m.now() + pc::MASTER_HZ / 10); // one or two ticks
        return 0;
    });
    int writes = 0;
    for (const auto& rec : m.trace().records())
        if (rec.kind == pc::TraceKind::port_out8 && rec.address == DAC_WRITE_INDEX && rec.value == 0x42) ++writes;
    EXPECT_GE(writes, 1);
}

} // namespace
