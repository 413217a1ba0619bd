// The machine: the break path to the program's hook, scheduled host work,
// deterministic fast pacing, real-time pacing through the host's pacer, and
// the bus's policies for unmapped ports, segment wrap and ROM.
#include <gtest/gtest.h>

#include <vector>

#include "dos.h"
#include "hw.h"
#include "pc/machine.h"

namespace {

int handler_calls = 0;
int handler_result = 0;
int break_handler()
{
    ++handler_calls;
    return handler_result;
}
int exiting_handler()
{
    dos_exit(7);
}

// Spins on a port until the clock passes t (a program doing busy work).
void busy_until(pc::ticks_t t)
{
    while (pc::Machine::current().now() < t) inb(INPUT_STATUS_1);
}

// Real-time pacing is the host's: the machine hands its pacer the run's
// start and meets it at every frame's retrace (and, without frames, at
// least every PACE_INTERVAL_TICKS), in order; it waits for nothing itself.
// In fast pacing the pacer is never called.
TEST(Machine, RealTimePacingMeetsTheHostsPacer)
{
    struct Recorder : pc::Pacer {
        std::vector<pc::ticks_t> starts, met;
        void start(pc::ticks_t t) override { starts.push_back(t); }
        void pace_to(pc::ticks_t t) override { met.push_back(t); }
    };
    for (pc::Pacing pacing : {pc::Pacing::real_time, pc::Pacing::fast}) {
        Recorder pacer;
        pc::MachineConfig cfg;
        cfg.pacing = pacing;
        cfg.pacer = &pacer;
        pc::Machine m(cfg);
        pacer.met.clear(); // power-on's own meetings
        const pc::ticks_t start = m.now();
        m.run([](int, char**) {
            busy_until(pc::Machine::current().now() + pc::TICKS_PER_SECOND / 5);
            return 0;
        });
        if (pacing == pc::Pacing::fast) {
            EXPECT_TRUE(pacer.starts.empty());
            EXPECT_TRUE(pacer.met.empty());
            continue;
        }
        EXPECT_EQ(pacer.starts, std::vector<pc::ticks_t>{start});
        ASSERT_GE(pacer.met.size(), m.frames());
        EXPECT_GE(m.frames(), 13u); // 0.2 s of 70 Hz text mode
        for (size_t i = 1; i < pacer.met.size(); ++i) EXPECT_LE(pacer.met[i - 1], pacer.met[i]);
        EXPECT_GT(pacer.met.front(), start);
        EXPECT_LE(pacer.met.back(), m.now());
    }
}

TEST(Machine, BreakRunsTheProgramsHookOnItsThread)
{
    struct Case {
        int result;          // what the hook returns
        bool use_exit;       // the hook ends the program itself
        bool ends;           // the program ends at the break
        uint8_t exit_code;
    };
    const Case cases[] = {
        {0, false, true, 0},  // hook says stop: DOS ends it
        {1, false, false, 0}, // hook says go on
        {0, true, true, 7},   // hook calls dos_exit
    };
    for (const Case& c : cases) {
        pc::Machine m;
        handler_calls = 0;
        handler_result = c.result;
        m.schedule(pc::MASTER_HZ / 10, [&] { m.request_break(); });
        bool finished = false;
        const int rc = m.run([&](int, char**) {
            set_break_handler(c.use_exit ? &exiting_handler : &break_handler);
            busy_until(pc::MASTER_HZ / 5);
            finished = true;
            return 3;
        });
        EXPECT_EQ(finished, !c.ends);
        EXPECT_EQ(rc, c.ends ? c.exit_code : 3);
        EXPECT_EQ(m.ended_by(), c.ends ? pc::EndedBy::break_key : pc::EndedBy::program);
        if (!c.use_exit) {
            EXPECT_EQ(handler_calls, 1);
        }
    }
}

TEST(Machine, BreakWithoutHookEndsTheProgram)
{
    pc::Machine m;
    m.schedule(pc::MASTER_HZ / 10, [&] { m.request_break(); });
    bool finished = false;
    m.run([&](int, char**) {
        busy_until(pc::MASTER_HZ);
        finished = true;
        return 0;
    });
    EXPECT_FALSE(finished);
    EXPECT_EQ(m.ended_by(), pc::EndedBy::break_key);
}

TEST(Machine, WaitingForAKeyWithNothingScriptedEndsAsABreak)
{
    pc::Machine m;
    const int rc = m.run([](int, char**) {
        key_read();
        return 5;
    });
    EXPECT_EQ(m.ended_by(), pc::EndedBy::break_key);
    EXPECT_EQ(rc, 0);
}

TEST(Machine, ScheduledWorkRunsInTimeOrderAtItsTick)
{
    pc::Machine m;
    std::vector<std::pair<int, pc::ticks_t>> log;
    for (int i : {3, 1, 2}) m.schedule(static_cast<pc::ticks_t>(i) * pc::MASTER_HZ / 100, [&, i] { log.push_back({i, m.now()}); });
    m.schedule_frame(5, [&] { log.push_back({50, m.frames()}); });
    m.run([](int, char**) {
        busy_until(pc::MASTER_HZ / 5);
        return 0;
    });
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].first, 1);
    EXPECT_EQ(log[1].first, 2);
    EXPECT_EQ(log[2].first, 3);
    for (int k = 0; k < 3; ++k) {
        const pc::ticks_t due = static_cast<pc::ticks_t>(log[k].first) * pc::MASTER_HZ / 100;
        EXPECT_GE(log[k].second, due);
        EXPECT_LE(log[k].second, due + 2 * pc::IO_ACCESS_TICKS * 1000); // within the spin's step
    }
    EXPECT_EQ(log[3].first, 50);
    EXPECT_EQ(log[3].second, 5u);
}

TEST(Machine, FastPacingIsDeterministic)
{
    auto run_once = [] {
        pc::Machine m;
        m.trace().ports = true;
        m.run([](int, char**) {
            for (int i = 0; i < 20; ++i) {
                while (inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE) {}
                while (!(inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE)) {}
                outb(DAC_WRITE_INDEX, static_cast<uint8_t>(i));
            }
            return 0;
        });
        return std::make_pair(m.now(), m.trace().records());
    };
    const auto a = run_once();
    const auto b = run_once();
    EXPECT_EQ(a.first, b.first);
    EXPECT_TRUE(a.second == b.second);
}

TEST(Bus, UnmappedPortsReadFFAndIgnoreWrites)
{
    pc::Machine m;
    m.run([](int, char**) {
        for (uint16_t port : {uint16_t{0x0100}, uint16_t{0x0278}, uint16_t{0x0300}, uint16_t{0xFFFF}}) {
            outb(port, 0x12);
            EXPECT_EQ(inb(port), 0xFF) << std::hex << port;
        }
        return 0;
    });
}

TEST(Bus, WordAccessWrapsWithinTheSegmentAndRomIsReadOnly)
{
    pc::Machine m;
    m.run([](int, char**) {
        pokew(0x1000, 0xFFFF, 0xBEEF); // high byte at 1000:0000
        EXPECT_EQ(peekb(0x1000, 0xFFFF), 0xEF);
        EXPECT_EQ(peekb(0x1000, 0x0000), 0xBE);
        EXPECT_EQ(peekw(0x1000, 0xFFFF), 0xBEEF);

        const uint8_t rom = peekb(0xF000, 0xE010);
        pokeb(0xF000, 0xE010, static_cast<uint8_t>(rom ^ 0xFF));
        EXPECT_EQ(peekb(0xF000, 0xE010), rom);

        pokeb(0xFFFF, 0x0010, 0x77); // FFFF:0010 is linear 100000h: wraps to 0
        EXPECT_EQ(peekb(0x0000, 0x0000), 0x77);

        // Blocks wrap the same way, byte for byte.
        const uint8_t block[4] = {1, 2, 3, 4};
        far_write(mk_far(0x2000, 0xFFFE), block, sizeof block);
        EXPECT_EQ(peekb(0x2000, 0xFFFF), 2);
        EXPECT_EQ(peekb(0x2000, 0x0000), 3);
        EXPECT_EQ(peekb(0x2000, 0x0001), 4);
        EXPECT_EQ(peekb(0x3000, 0x0000), 0) << "nothing past the segment's end";
        uint8_t back[4] = {};
        far_read(back, mk_far(0x2000, 0xFFFE), sizeof back);
        EXPECT_EQ(std::vector<uint8_t>(back, back + 4), std::vector<uint8_t>(block, block + 4));
        far_write(mk_far(0xFFFF, 0x000F), block, 2); // the second byte at linear 0
        EXPECT_EQ(peekb(0x0000, 0x0000), 2);
        return 0;
    });
}

// far_gather: rows of every step-th byte, into consecutive bytes, offsets
// wrapping in both segments.
TEST(Bus, GatherTakesEveryStepthByteRowByRow)
{
    struct Case {
        const char* what;
        uint16_t src_off, src_pitch, step, count, rows, dst_off, dst_pitch;
        std::vector<uint8_t> expected; // from dst_off on, in the destination segment
    };
    // The source holds byte i at 3000:i (mod 256), and at 3000:FFFEh and
    // FFFFh the values FEh and FFh.
    const std::vector<Case> cases = {
        {"one plane of a 6-wide bitmap", 1, 6, 4, 2, 2, 0x10, 3, {1, 5, 0, 7, 11}},
        {"a row of one byte, step ignored", 0, 2, 9, 1, 3, 0, 1, {0, 2, 4}},
        {"the source wraps at its segment's end", 0xFFFE, 0, 1, 4, 1, 0, 0, {0xFE, 0xFF, 0, 1}},
        {"the destination wraps", 7, 0, 1, 3, 1, 0xFFFF, 0, {7, 8, 9}},
        {"nothing for a count of 0", 7, 1, 1, 0, 4, 0, 1, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        pc::Machine m;
        m.run([&](int, char**) {
            for (uint32_t i = 0; i < 0x10000; ++i) pokeb(0x3000, static_cast<uint16_t>(i), static_cast<uint8_t>(i));
            far_gather(mk_far(0x5000, c.dst_off), c.dst_pitch, mk_far(0x3000, c.src_off), c.src_pitch, c.step, c.count,
                       c.rows);
            std::vector<uint8_t> seen;
            for (uint16_t i = 0; i < c.expected.size(); ++i)
                seen.push_back(peekb(0x5000, static_cast<uint16_t>(c.dst_off + i)));
            EXPECT_EQ(seen, c.expected) << c.what;
            return 0;
        });
    }
}

// What far_gather does to the machine is what the same loop of peekb and
// far_write does: the same video memory writes at the same times, the same
// clock at the end.
TEST(Bus, GatherIntoVideoMemoryIsTheLoopsAccesses)
{
    auto run_once = [](bool gather) {
        pc::Machine m;
        m.trace().ports = true;
        m.trace().video_memory = true;
        m.run([gather](int, char**) {
            regs16 r;
            r.ax = 0x0013;
            intcall(INT_VIDEO, r);
            for (uint16_t i = 0; i < 15 * 18; ++i) pokeb(0x3000, i, static_cast<uint8_t>(i * 7));
            for (uint16_t k = 0; k < 4; ++k) {
                const uint16_t count = static_cast<uint16_t>((15 - k + 3) / 4);
                if (gather) {
                    far_gather(mk_far(0xA000, 100), 90, mk_far(0x3000, k), 15, 4, count, 18);
                    continue;
                }
                for (uint16_t row = 0; row < 18; ++row) {
                    uint8_t run[4];
                    for (uint16_t i = 0; i < count; ++i) run[i] = peekb(0x3000, static_cast<uint16_t>(row * 15 + k + i * 4));
                    far_write(mk_far(0xA000, static_cast<uint16_t>(100 + row * 90)), run, count);
                }
            }
            return 0;
        });
        return std::make_pair(m.now(), m.trace().records());
    };
    const auto loop = run_once(false);
    const auto gather = run_once(true);
    EXPECT_EQ(gather.first, loop.first);
    EXPECT_EQ(gather.second.size(), loop.second.size());
    EXPECT_TRUE(gather.second == loop.second);
}

TEST(Bus, TraceShowsTheProgramsAccessesNotTheBios)
{
    pc::Machine m;
    m.trace().ports = true;
    m.trace().interrupts = true;
    m.run([](int, char**) {
        regs16 r;
        r.ax = 0x0013;
        intcall(INT_VIDEO, r);
        outw(SEQ_INDEX, 0x0F02);
        return 0;
    });
    const auto& rec = m.trace().records();
    ASSERT_EQ(rec.size(), 2u);
    EXPECT_EQ(rec[0].kind, pc::TraceKind::interrupt);
    EXPECT_EQ(rec[0].address, 0x10u);
    EXPECT_EQ(rec[0].value, 0x0013);
    EXPECT_EQ(rec[1].kind, pc::TraceKind::port_out16);
    EXPECT_EQ(rec[1].address, SEQ_INDEX);
    EXPECT_EQ(rec[1].value, 0x0F02);
}

// The common DOS wait for the timer tick: reading the BIOS tick count in
// RAM until the timer interrupt changes it. Every read is a memory cycle,
// so the wait ends, within one read of each tick, one tick period apart
// (65,536 periods of the 1,193,182 Hz timer input).
TEST(Bus, WaitOnTheTickCountInRamEndsOnTime)
{
    struct Case {
        const char* name;
        uint16_t (*read)();
        pc::ticks_t read_ticks;
    };
    const Case cases[] = {
        {"a word read", [] { return peekw(BDA_SEGMENT, BDA_TIMER_COUNT); }, 2 * pc::MEMORY_ACCESS_TICKS},
        {"a byte read", [] { return uint16_t{peekb(BDA_SEGMENT, BDA_TIMER_COUNT)}; }, pc::MEMORY_ACCESS_TICKS},
    };
    const pc::ticks_t period = pc::event_time(65536, 1'193'182);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pc::Machine m;
        std::vector<pc::ticks_t> changes;
        m.run([&](int, char**) {
            for (int i = 0; i < 3; ++i) {
                const uint16_t t = c.read();
                while (c.read() == t) {
                }
                changes.push_back(m.now());
            }
            return 0;
        });
        ASSERT_EQ(changes.size(), 3u);
        for (size_t i = 1; i < changes.size(); ++i) {
            const pc::ticks_t apart = changes[i] - changes[i - 1];
            EXPECT_LE(apart > period ? apart - period : period - apart, c.read_ticks) << i;
        }
    }
}

// A poll's reads of a value that does not change are answered in the
// program's own inb; once the port trace is switched on, every read is the
// machine's again and is recorded, from the first.
TEST(Bus, ATraceSwitchedOnDuringAPollRecordsEveryRead)
{
    pc::Machine m;
    pc::ticks_t first = 0;
    m.run([&](int, char**) {
        while (!(inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE)) { // the retrace lasts lines: a long hold
        }
        inb(INPUT_STATUS_1);
        m.trace().ports = true;
        first = m.now();
        for (int i = 0; i < 5; ++i) inb(INPUT_STATUS_1);
        m.trace().ports = false;
        return 0;
    });
    const auto& rec = m.trace().records();
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0].address, INPUT_STATUS_1);
    EXPECT_EQ(rec[0].value & STATUS1_VERTICAL_RETRACE, STATUS1_VERTICAL_RETRACE);
    EXPECT_EQ(rec[0].time, first + pc::IO_ACCESS_TICKS);
    EXPECT_EQ(rec[0].again, 4u);
}

// A machine run inside another's program, on the same thread: each keeps
// its own clock (the one current keeps it in the thread's seam view), and
// the outer one goes on from where it was.
TEST(Machine, AMachineRunInsideAnothersProgramKeepsItsOwnClock)
{
    constexpr int INNER_READS = 1000, OUTER_READS = 10;
    pc::Machine outer;
    pc::ticks_t before = 0, after = 0, inner_time = 0;
    outer.run([&](int, char**) {
        before = outer.now();
        {
            pc::Machine inner;
            inner.run([](int, char**) {
                for (int i = 0; i < INNER_READS; ++i) inb(DAC_WRITE_INDEX);
                return 0;
            });
            inner_time = inner.now();
        }
        for (int i = 0; i < OUTER_READS; ++i) inb(DAC_WRITE_INDEX);
        after = outer.now();
        return 0;
    });
    EXPECT_GE(inner_time, INNER_READS * pc::IO_ACCESS_TICKS);
    EXPECT_GE(after - before, OUTER_READS * pc::IO_ACCESS_TICKS);
    EXPECT_LT(after - before, INNER_READS * pc::IO_ACCESS_TICKS);
}

} // namespace
