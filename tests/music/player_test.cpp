// The player object through its one entry: detection, the timer-tick hook
// from start to stop, one tick per raised flag in polling mode, playing
// inside the interrupt, chaining, commands that must touch nothing, and the
// project's two modules played on the card write for write as the oracle
// (libadplug's player) plays them, in both modes.
#include "music/player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "pc/adlib.h"
#include "hw.h"
#include "pc/machine.h"
#include "tests/music/oracle.h"

namespace {

// A one-pattern module that writes to the card on every tick: speed 1 (F0)
// and a note on channel 0 in every row, instrument 0 a plain sine.
constexpr uint16_t MODULE_BYTES = 128 * 12 + 51 + 64 * 9 * 2;

std::vector<uint8_t> every_tick_module()
{
    std::vector<uint8_t> m(MODULE_BYTES, 0);
    const uint8_t sine[12] = {0x21, 0x21, 0x00, 0x3F, 0xF0, 0xF0, 0x00, 0x00, 0x01, 0, 0, 0};
    for (int i = 0; i < 12; ++i) m[i] = sine[i];
    uint8_t* orders = m.data() + 128 * 12;
    for (int i = 0; i < 51; ++i) orders[i] = 0xFF;
    orders[0] = 0;
    uint8_t* cells = orders + 51;
    for (int row = 0; row < 64; ++row) cells[row * 9 * 2] = static_cast<uint8_t>(40 + row % 12);
    cells[1] = 0xF0;
    return m;
}

regs16 call(uint8_t command, uint16_t bx = 0, far_ptr es_si = {}, uint16_t cx = MODULE_BYTES)
{
    regs16 r;
    r.ax = hilo(command, 0);
    r.bx = bx;
    r.es = es_si.seg;
    r.si = es_si.off;
    r.cx = cx; // start's module length
    player_entry(r);
    return r;
}

// Carry set is the player's sign for failure or refusal; clear means the command was accepted.
bool carry(const regs16& r) { return (r.flags & FLAG_CARRY) != 0; }

// DOS takes the function in AH and the interrupt number in AL, and returns the handler's address
// in ES:BX.
far_ptr get_tick_vector()
{
    regs16 r;
    r.ax = hilo(DOS_GET_VECTOR, INT_USER_TICK);
    intcall(INT_DOS, r);
    return mk_far(r.es, r.bx);
}

// The new handler's address goes to DOS in DS:DX, not in the ES:BX pair that the get call uses.
void set_tick_vector(far_ptr v)
{
    regs16 r;
    r.ax = hilo(DOS_SET_VECTOR, INT_USER_TICK);
    r.ds = v.seg;
    r.dx = v.off;
    intcall(INT_DOS, r);
}

// The low word comes first in memory. The high word is widened before the shift: words 0x0005 and
// 0x0001 give 0x00010005.
uint32_t bios_ticks() { return peekw(BDA_SEGMENT, BDA_TIMER_COUNT) | uint32_t{peekw(BDA_SEGMENT, BDA_TIMER_COUNT + 2)} << 16; }

void wait_for_tick()
{
    const uint32_t t = bios_ticks();
    while (bios_ticks() == t) pc::Machine::current().scheduler().wait_next_event();
}

// One register write counts as two, index and data, so tests compare the result with zero only.
// Status reads, such as those used for delays, are not counted.
size_t adlib_writes(const pc::Trace& trace)
{
    size_t n = 0;
    for (const pc::TraceRecord& r : trace.records())
        if (r.kind == pc::TraceKind::port_out8 && (r.address == ADLIB_INDEX || r.address == ADLIB_DATA)) ++n;
    return n;
}

// Shared by the tests that install previous_handler, so each sets it to zero before it counts.
int previous_handler_calls = 0;
void previous_handler() { ++previous_handler_calls; }

// Runs body on a machine with the test module at a far address.
void on_machine(const pc::MachineConfig& cfg, const std::function<void(pc::Machine&, far_ptr)>& body)
{
    pc::Machine m(cfg);
    const std::vector<uint8_t> module = every_tick_module();
    m.run([&](int, char**) {
        body(m, far_static(module.data(), module.size()));
        return 0;
    });
}

TEST(PlayerDetect, FindsTheCardAtItsPortOnly)
{
    on_machine({}, [](pc::Machine&, far_ptr) {
        // BX names the port to probe. Zero is accepted just as ADLIB_INDEX is, while 0x228 fails
        // although the machine has a card.
        EXPECT_FALSE(carry(call(PLAYER_DETECT, 0)));
        EXPECT_FALSE(carry(call(PLAYER_DETECT, ADLIB_INDEX)));
        EXPECT_TRUE(carry(call(PLAYER_DETECT, 0x228)));
    });
}

TEST(PlayerDetect, FailsWithoutACard)
{
    pc::MachineConfig cfg;
    cfg.adlib = false;
    on_machine(cfg, [](pc::Machine&, far_ptr) {
        EXPECT_TRUE(carry(call(PLAYER_DETECT, 0)));
        EXPECT_TRUE(carry(call(PLAYER_DETECT, ADLIB_INDEX)));
    });
}

TEST(PlayerHook, StartTakesTheTickVectorAndStopGivesItBack)
{
    on_machine({}, [](pc::Machine&, far_ptr module) {
        ASSERT_FALSE(carry(call(PLAYER_DETECT)));
        // A handler of the test's own goes in before the start, so the vector the player saves is
        // a known address whose calls can be counted.
        const far_ptr mine = isr_far(previous_handler);
        set_tick_vector(mine);
        previous_handler_calls = 0;

        ASSERT_FALSE(carry(call(PLAYER_START, hilo(PLAYER_NO_CHAIN, PLAYER_MODE_POLLING), module)));
        EXPECT_FALSE(get_tick_vector() == mine);
        for (int i = 0; i < 3; ++i) wait_for_tick();
        EXPECT_EQ(previous_handler_calls, 0) << "BH = 0: the previous handler is not called";

        // A second start while playing keeps the vector saved by the first.
        ASSERT_FALSE(carry(call(PLAYER_START, hilo(PLAYER_NO_CHAIN, PLAYER_MODE_POLLING), module)));
        // One stop must undo both starts. Had the second start saved the vector again, it would
        // have saved the player's own hook, and this stop would put that back instead of mine.
        call(PLAYER_STOP);
        EXPECT_TRUE(get_tick_vector() == mine);
        wait_for_tick();
        EXPECT_EQ(previous_handler_calls, 1);
    });
}

TEST(PlayerHook, ChainsToThePreviousHandlerWhenAsked)
{
    on_machine({}, [](pc::Machine&, far_ptr module) {
        ASSERT_FALSE(carry(call(PLAYER_DETECT)));
        set_tick_vector(isr_far(previous_handler));
        previous_handler_calls = 0;
        ASSERT_FALSE(carry(call(PLAYER_START, hilo(1, PLAYER_MODE_POLLING), module)));
        for (int i = 0; i < 4; ++i) wait_for_tick();
        call(PLAYER_STOP);
        // Exactly four: a hook that dropped a call or chained twice on a tick would both show
        // here.
        EXPECT_EQ(previous_handler_calls, 4);
    });
}

TEST(PlayerPoll, PlaysOneTickPerRaisedFlag)
{
    on_machine({}, [](pc::Machine& m, far_ptr module) {
        ASSERT_FALSE(carry(call(PLAYER_DETECT)));
        ASSERT_FALSE(carry(call(PLAYER_START, hilo(PLAYER_NO_CHAIN, PLAYER_MODE_POLLING), module)));
        // Switched on after detection and start, so their port writes stay out of the counts.
        m.trace().ports = true;
        for (int tick = 0; tick < 6; ++tick) {
            // Between ticks the flag is down: polls do nothing.
            m.trace().clear();
            // On the first pass this also shows that a start alone does not raise the flag.
            for (int i = 0; i < 20; ++i) call(PLAYER_POLL);
            EXPECT_EQ(adlib_writes(m.trace()), 0u) << "tick " << tick;

            wait_for_tick();
            // Drops whatever was recorded during the wait, so the writes counted next come from
            // the poll alone.
            m.trace().clear();
            call(PLAYER_POLL);
            EXPECT_GT(adlib_writes(m.trace()), 0u) << "tick " << tick << " not played";
            m.trace().clear();
            call(PLAYER_POLL);
            EXPECT_EQ(adlib_writes(m.trace()), 0u) << "tick " << tick << " played twice";
        }
        m.trace().ports = false;
        call(PLAYER_STOP);
    });
}

// Keeps the largest magnitude over all blocks it is given; peak is never reset.
struct Loudness : pc::AudioSink {
    int peak = 0;
    void on_audio(const int16_t* s, size_t n, uint32_t) override
    {
        // The negation is done in int, so a sample of -32768 gives 32768 without overflow.
        for (size_t i = 0; i < n; ++i) peak = std::max(peak, s[i] < 0 ? -s[i] : int{s[i]});
    }
};

TEST(PlayerPoll, WithoutPollingModeTheInterruptPlays)
{
    Loudness loud;
    on_machine({}, [&](pc::Machine& m, far_ptr module) {
        ASSERT_FALSE(carry(call(PLAYER_DETECT)));
        ASSERT_FALSE(carry(call(PLAYER_START, hilo(PLAYER_NO_CHAIN, 0), module)));
        m.add_audio_sink(&loud);
        for (int i = 0; i < 3; ++i) wait_for_tick(); // no poll at all
        // Brings the audio up to the present while the sink is still attached, so the last samples
        // count towards the peak.
        m.adlib()->flush_audio();
        m.remove_audio_sink(&loud);
        call(PLAYER_STOP);
    });
    EXPECT_GT(loud.peak, 1000);
}

TEST(PlayerIdle, PollAndStopWithNothingPlayingTouchNothing)
{
    for (bool card : {true, false}) {
        pc::MachineConfig cfg;
        cfg.adlib = card;
        on_machine(cfg, [&](pc::Machine& m, far_ptr module) {
            const far_ptr before = m.interrupts().vector(INT_USER_TICK);
            call(PLAYER_DETECT);
            m.trace().ports = m.trace().interrupts = true;
            m.trace().clear();
            for (int i = 0; i < 3; ++i) {
                call(PLAYER_POLL);
                call(PLAYER_STOP);
                wait_for_tick();
            }
            // After a stop, too.
            if (card) {
                m.trace().ports = m.trace().interrupts = false;
                call(PLAYER_START, hilo(PLAYER_NO_CHAIN, PLAYER_MODE_POLLING), module);
                call(PLAYER_STOP);
                m.trace().ports = m.trace().interrupts = true;
            }
            call(PLAYER_POLL);
            call(PLAYER_STOP);
            EXPECT_TRUE(m.trace().records().empty()) << "card " << card << ": " << m.trace().records().size()
                                                     << " accesses";
            EXPECT_TRUE(m.interrupts().vector(INT_USER_TICK) == before);
        });
    }
}

TEST(PlayerIdle, CommandsNotProvidedAreRefusedAndTouchNothing)
{
    on_machine({}, [](pc::Machine& m, far_ptr module) {
        ASSERT_FALSE(carry(call(PLAYER_DETECT)));
        ASSERT_FALSE(carry(call(PLAYER_START, hilo(PLAYER_NO_CHAIN, PLAYER_MODE_POLLING), module)));
        const far_ptr hooked = m.interrupts().vector(INT_USER_TICK);
        m.trace().ports = m.trace().interrupts = true;
        m.trace().clear();
        for (uint8_t command : {PLAYER_FADE, PLAYER_TIME_BAR, PLAYER_AFTER_TICK, PLAYER_STATUS, uint8_t{8}, uint8_t{0xFF}})
            EXPECT_TRUE(carry(call(command, 0, module))) << int{command};
        EXPECT_TRUE(m.trace().records().empty());
        EXPECT_TRUE(m.interrupts().vector(INT_USER_TICK) == hooked);
        m.trace().ports = m.trace().interrupts = false;
        call(PLAYER_STOP);
    });
}

// --- the two modules against the oracle --------------------------------------------

std::vector<uint8_t> read_module(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Without the card's reset at the start: the player puts the chip in its
// power-on state, every register from 01h to F5h set to 0 in turn, before
// the replay's first write. The oracle's chip reset is no write at all.
std::vector<RegWrite> without_card_reset(std::vector<RegWrite> w)
{
    const size_t sweep = OPL_LAST_REGISTER - OPL_FIRST_REGISTER + 1;
    for (size_t i = 0; i + sweep <= w.size(); ++i) {
        size_t k = 0;
        while (k < sweep && w[i + k].reg == OPL_FIRST_REGISTER + k && w[i + k].value == 0) ++k;
        if (k == sweep) {
            w.erase(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(i + sweep));
            return w;
        }
    }
    return {};
}

// What the card gets from a start to the end of tick `ticks`, each write
// with its tick: in polling mode one poll after each timer tick, in
// interrupt mode none at all.
std::vector<RegWrite> card_writes(const std::vector<uint8_t>& module, bool polling, uint32_t ticks)
{
    pc::MachineConfig cfg;
    cfg.opl_core = pc::OplCoreKind::mame; // the cheapest: only the writes count here
    pc::Machine m(cfg);
    std::vector<RegWrite> writes;
    uint32_t tick = 0;
    bool recording = false;
    m.adlib()->set_write_observer([&](pc::ticks_t, uint8_t reg, uint8_t value) {
        if (recording) writes.push_back({tick, reg, value});
    });
    m.run([&](int, char**) {
        const far_ptr at = far_static(module.data(), module.size());
        call(PLAYER_DETECT);
        recording = true;
        const uint8_t mode = polling ? PLAYER_MODE_POLLING : 0;
        EXPECT_FALSE(carry(call(PLAYER_START, hilo(PLAYER_NO_CHAIN, mode), at, static_cast<uint16_t>(module.size()))));
        for (tick = 1; tick <= ticks; ++tick) {
            wait_for_tick();
            if (polling) call(PLAYER_POLL);
        }
        recording = false;
        call(PLAYER_STOP);
        return 0;
    });
    return without_card_reset(writes);
}

TEST(PlayerReplay, PlaysTheProjectsModulesAsTheOracleDoesInBothModes)
{
    struct Case {
        const char* path;
        bool polling;
    } cases[] = {
        {PROJECT_SOURCE_DIR "/music/music.hsc", true},
        {PROJECT_SOURCE_DIR "/music/music.hsc", false},
        {PROJECT_SOURCE_DIR "/examples/boards/ember-signal/tallow.hsc", true},
        {PROJECT_SOURCE_DIR "/examples/boards/ember-signal/tallow.hsc", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.polling ? ", polling" : ", interrupt"));
        const std::vector<uint8_t> module = read_module(c.path);
        // Three passes and the first tick of the fourth.
        const uint32_t pass = oracle_pass_ticks(module, 100'000);
        ASSERT_GT(pass, 1000u);
        const uint32_t ticks = 3 * pass + 1;
        const std::vector<RegWrite> theirs = oracle_writes(module, ticks);
        const std::vector<RegWrite> ours = card_writes(module, c.polling, ticks);
        EXPECT_EQ(first_difference(ours, theirs), "");
        RecordProperty(std::string(c.polling ? "polling " : "interrupt ") + c.path,
                       std::to_string(ticks) + " ticks, " + std::to_string(theirs.size()) + " writes");
    }
}

} // namespace
