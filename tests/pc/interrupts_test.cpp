// The interrupt unit alone, on a bus and a clock of its own: where the
// vectors point at power-on, who runs as firmware and who as program code,
// and what the trace shows of it.
#include "pc/interrupts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/bus.h"
#include "pc/program.h"
#include "pc/scheduler.h"

namespace {

// The parts as the machine puts them together.
struct Unit {
    Unit() { bus.attach_interrupts(&irq); }
    pc::Scheduler scheduler{nullptr, [] {}};
    pc::Bus bus{scheduler};
    pc::Interrupts irq{bus, scheduler};
};

// What a handler saw when it ran.
struct Seen {
    std::string who;
    bool firmware;
    bool in_interrupt;
};
std::vector<Seen>* seen = nullptr;
pc::Interrupts* unit_irq = nullptr;

void program_handler()
{
    seen->push_back({"program", unit_irq->in_firmware(), unit_irq->in_interrupt()});
}

void other_program_handler() {}

TEST(Interrupts, PowerOnPointsEveryVectorAtItsRomStub)
{
    Unit u;
    for (int n = 0; n < pc::Interrupts::VECTORS; ++n) {
        const far_ptr v = u.irq.vector(static_cast<uint8_t>(n));
        EXPECT_EQ(v.seg, pc::Interrupts::BIOS_SEGMENT) << n;
        EXPECT_EQ(v.off, pc::Interrupts::BIOS_STUB_BASE + n) << n;
        EXPECT_EQ(u.bus.inspect8((static_cast<uint32_t>(v.seg) << 4) + v.off), pc::Interrupts::IRET) << n;
        // The table itself is the first kilobyte of RAM, offset first.
        const uint8_t* entry = u.bus.ram() + 4 * n;
        EXPECT_EQ(entry[0] | entry[1] << 8, v.off) << n;
        EXPECT_EQ(entry[2] | entry[3] << 8, v.seg) << n;
    }
}

TEST(Interrupts, BuiltinsRunAsFirmwareAndProgramHandlersAsProgramCode)
{
    Unit u;
    std::vector<Seen> log;
    seen = &log;
    unit_irq = &u.irq;
    constexpr uint8_t BUILTIN = 0x10, CHAINED = 0x1C, PROGRAM = 0x60, STRAY = 0x61, BARE = 0x62;
    // A built-in handler that calls on to another vector, as the timer
    // tick's handler calls int 1Ch.
    u.irq.set_builtin(BUILTIN, [&](regs16& r) {
        log.push_back({"builtin", u.irq.in_firmware(), u.irq.in_interrupt()});
        r.bx = 0x1234;
        u.irq.interrupt(CHAINED, r);
    });
    u.irq.set_vector(CHAINED, u.irq.isr_address(&program_handler));
    u.irq.set_vector(PROGRAM, u.irq.isr_address(&program_handler));
    u.irq.set_vector(STRAY, mk_far(0x1234, 0x5678)); // holds no code of ours

    struct Case {
        const char* name;
        uint8_t vector;
        bool hardware;
        std::vector<std::string> who;
        std::vector<bool> firmware;
        bool in_interrupt;
    };
    const Case cases[] = {
        {"builtin, then the program's hook", BUILTIN, false, {"builtin", "program"}, {true, false}, false},
        {"program handler", PROGRAM, false, {"program"}, {false}, false},
        {"stray vector: an IRET", STRAY, false, {}, {}, false},
        {"ROM stub without a handler", BARE, false, {}, {}, false},
        {"IRQ into a builtin", BUILTIN, true, {"builtin", "program"}, {true, false}, true},
        {"IRQ into a program handler", PROGRAM, true, {"program"}, {false}, true},
    };
    for (const Case& c : cases) {
        log.clear();
        regs16 r{};
        r.ax = 0xABCD;
        if (c.hardware) {
            // Also from inside a BIOS call: the handler is program code.
            const pc::ScopedDepth firmware = u.irq.firmware_scope();
            u.irq.hardware_interrupt(c.vector);
        } else {
            u.irq.interrupt(c.vector, r);
        }
        ASSERT_EQ(log.size(), c.who.size()) << c.name;
        for (size_t i = 0; i < log.size(); ++i) {
            EXPECT_EQ(log[i].who, c.who[i]) << c.name;
            EXPECT_EQ(log[i].firmware, c.firmware[i]) << c.name << " " << i;
            EXPECT_EQ(log[i].in_interrupt, c.in_interrupt) << c.name << " " << i;
        }
        // A software interrupt hands its registers through; an IRQ leaves
        // the program's alone.
        EXPECT_EQ(r.ax, 0xABCD) << c.name;
        EXPECT_EQ(r.bx, !c.hardware && c.vector == BUILTIN ? 0x1234 : 0) << c.name;
        EXPECT_FALSE(u.irq.in_firmware()) << c.name;
        EXPECT_FALSE(u.irq.in_interrupt()) << c.name;
    }
    seen = nullptr;
    unit_irq = nullptr;
}

TEST(Interrupts, AProgramHandlerKeepsItsAddress)
{
    Unit u;
    const far_ptr first = u.irq.isr_address(&program_handler);
    const far_ptr second = u.irq.isr_address(&other_program_handler);
    EXPECT_EQ(first, mk_far(pc::Interrupts::ISR_SEGMENT, 0));
    EXPECT_EQ(second, mk_far(pc::Interrupts::ISR_SEGMENT, pc::Interrupts::ISR_STRIDE));
    EXPECT_EQ(u.irq.isr_address(&program_handler), first);
    // An address inside the handlers' segment that names none is an IRET.
    regs16 r{};
    u.irq.call_vector_value(mk_far(pc::Interrupts::ISR_SEGMENT, 2), r);
    u.irq.call_vector_value(mk_far(pc::Interrupts::ISR_SEGMENT, 8 * pc::Interrupts::ISR_STRIDE), r);
}

TEST(Interrupts, AnExitUnwindingThroughAHandlerLeavesNoDepthBehind)
{
    Unit u;
    constexpr uint8_t EXITS = 0x21;
    u.irq.set_builtin(EXITS, [](regs16&) { throw pc::ProgramExit{3}; });
    regs16 r{};
    try {
        u.irq.hardware_interrupt(EXITS);
        FAIL() << "the exit did not come through";
    } catch (const pc::ProgramExit& e) {
        EXPECT_EQ(e.code, 3);
    }
    EXPECT_FALSE(u.irq.in_firmware());
    EXPECT_FALSE(u.irq.in_interrupt());
    EXPECT_THROW(u.irq.interrupt(EXITS, r), pc::ProgramExit);
    EXPECT_FALSE(u.irq.in_firmware());
}

TEST(Interrupts, TheTraceShowsTheProgramsInterruptsNotTheFirmwares)
{
    Unit u;
    u.bus.trace().interrupts = true;
    constexpr uint8_t OUTER = 0x16, INNER = 0x15;
    u.irq.set_builtin(OUTER, [&](regs16& r) {
        u.scheduler.charge(5);
        u.irq.interrupt(INNER, r);
    });
    regs16 r{};
    r.ax = 0x0100;
    u.scheduler.charge(10);
    u.irq.interrupt(OUTER, r);
    const std::vector<pc::TraceRecord> want = {{10, pc::TraceKind::interrupt, OUTER, 0x0100}};
    EXPECT_EQ(u.bus.trace().records(), want);
}

} // namespace
