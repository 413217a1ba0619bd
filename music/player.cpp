// player.cpp - the AdLib music player object.
//
// The HSC-Tracker replay is hsc_replay.cpp; this file gives it a card to
// play on (every register write goes out through the card's ports with the
// write delays), the module in far memory, the timer-tick hook, and the
// command interface.
#include "player.h"

#include "dos.h"
#include "hsc_replay.h"
#include "hsc_rules.h"
#include "hw.h"

namespace {

// --- the card -----------------------------------------------------------------

// Base ports tried by detect, 388h first, then the FM ports at base + 8 of
// the cards that also carry an OPL2 at 210h-260h.
const uint16_t detect_ports[] = {0x388, 0x218, 0x228, 0x238, 0x248, 0x258, 0x268};

// Status reads spent waiting for timer 1 to overflow (at least 80 us).
constexpr int DETECT_WAIT_READS = 200;
// Status reads spent waiting for released envelopes to reach silence
// (release rate 15 takes about 2.4 ms to the bottom).
constexpr int RELEASE_WAIT_READS = 10000;

// The card's base port: 388h until detect finds another.
uint16_t adlib_port = ADLIB_INDEX;

constexpr uint8_t OPL_LEVEL_SILENT = 0x3F;   // total level 63: -47 dB
constexpr uint8_t OPL_RELEASE_FASTEST = 0x0F;

void adlib_delay(uint16_t port, int reads)
{
    for (int i = 0; i < reads; i++) inb(port);
}

// One register write: index, wait, data, wait.
void adlib_write(uint16_t port, uint8_t reg, uint8_t value)
{
    outb(port, reg);
    adlib_delay(port, ADLIB_INDEX_DELAY_READS);
    outb(static_cast<uint16_t>(port + 1), value);
    adlib_delay(port, ADLIB_DATA_DELAY_READS);
}

// The timer test: with both timers masked and the flags reset the status
// shows no timer bits; timer 1 started at FFh must then overflow and raise
// IRQ and T1 within 80 us.
bool adlib_present(uint16_t port)
{
    adlib_write(port, OPL_TIMER_CONTROL, OPL_CTRL_MASK_T1 | OPL_CTRL_MASK_T2);
    adlib_write(port, OPL_TIMER_CONTROL, OPL_CTRL_IRQ_RESET);
    const uint8_t before = inb(port);
    adlib_write(port, OPL_TIMER1, 0xFF);
    adlib_write(port, OPL_TIMER_CONTROL, OPL_CTRL_START_T1 | OPL_CTRL_MASK_T2);
    adlib_delay(port, DETECT_WAIT_READS);
    const uint8_t after = inb(port);
    adlib_write(port, OPL_TIMER_CONTROL, OPL_CTRL_MASK_T1 | OPL_CTRL_MASK_T2);
    adlib_write(port, OPL_TIMER_CONTROL, OPL_CTRL_IRQ_RESET);
    return (before & OPL_STATUS_TIMER_BITS) == 0 &&
           (after & OPL_STATUS_TIMER_BITS) == (OPL_STATUS_IRQ | OPL_STATUS_T1);
}

// Every channel keyed off, drums too, every operator at full attenuation
// and fastest release: silent within a few milliseconds whatever played.
void adlib_silence(uint16_t port)
{
    adlib_write(port, OPL_RHYTHM, 0);
    for (uint8_t c = 0; c < OPL_CHANNELS; c++) {
        adlib_write(port, static_cast<uint8_t>(OPL_KEY_ON_BLOCK + c), 0);
        for (uint8_t op = OPL_CHANNEL_OPERATOR[c]; op <= OPL_CHANNEL_OPERATOR[c] + OPL_CARRIER_OFFSET;
             op = static_cast<uint8_t>(op + OPL_CARRIER_OFFSET)) {
            adlib_write(port, static_cast<uint8_t>(OPL_LEVEL + op), OPL_LEVEL_SILENT);
            adlib_write(port, static_cast<uint8_t>(OPL_SUSTAIN_RELEASE + op), OPL_RELEASE_FASTEST);
        }
    }
}

// The chip's power-on state, every register 0. It is silenced first and the
// envelopes are left to reach the bottom, so that zero release rates cannot
// hold a note that was still sounding.
void adlib_reset(uint16_t port)
{
    adlib_silence(port);
    adlib_delay(port, RELEASE_WAIT_READS);
    for (uint16_t reg = OPL_FIRST_REGISTER; reg <= OPL_LAST_REGISTER; reg++)
        adlib_write(port, static_cast<uint8_t>(reg), 0);
}

// --- the replay's card -------------------------------------------------------------

// Whether the replay's writes reach the card: from start to stop only, so a
// tick cut short by a stop (from a break handler) cannot key notes on again.
bool card_live = false;

void replay_write(uint8_t reg, uint8_t value)
{
    if (card_live) adlib_write(adlib_port, reg, value);
}

// --- player state ------------------------------------------------------------

bool playing = false;
bool polling_mode = true;
bool chain_previous = false;
volatile bool tick_pending = false;
far_ptr previous_tick_handler;

void play_tick() { hsc_replay_tick(); }

void tick_handler()
{
    if (playing) {
        if (polling_mode)
            tick_pending = true;
        else
            play_tick();
    }
    if (chain_previous) isr_call(previous_tick_handler);
}

far_ptr get_vector(uint8_t n)
{
    regs16 r;
    r.ax = hilo(DOS_GET_VECTOR, n);
    intcall(INT_DOS, r);
    return mk_far(r.es, r.bx);
}

void set_vector(uint8_t n, far_ptr handler)
{
    regs16 r;
    r.ax = hilo(DOS_SET_VECTOR, n);
    r.ds = handler.seg;
    r.dx = handler.off;
    intcall(INT_DOS, r);
}

// m with the smallest offset: the same address, and 59,188 bytes from it
// stay within the segment.
far_ptr far_normal(far_ptr m)
{
    return mk_far(static_cast<uint16_t>(m.seg + (m.off >> 4)), static_cast<uint16_t>(m.off & 0x0F));
}

// The rules' reader of a module in far memory.
uint8_t read_far(const void* module, uint16_t offset)
{
    return peekb(far_add(*static_cast<const far_ptr*>(module), offset));
}

void stop()
{
    if (!playing) return;
    playing = false;
    tick_pending = false;
    set_vector(INT_USER_TICK, previous_tick_handler);
    card_live = false;
    adlib_silence(adlib_port);
}

// The module playing.
far_ptr start_module;

// Starts the module, or returns the rule it breaks.
int16_t start(far_ptr module, uint16_t length_bytes, uint8_t mode, uint8_t chain)
{
    stop();
    module = far_normal(module);
    const int16_t fault = hsc_check_module(read_far, &module, length_bytes, nullptr);
    if (fault != HSC_OK) return fault;
    // The module is read where it is, through the same reader the rules
    // used; start_module keeps the address until the next start.
    start_module = module;
    adlib_reset(adlib_port);
    card_live = true;
    hsc_replay_start(read_far, &start_module, length_bytes, replay_write);
    polling_mode = mode == PLAYER_MODE_POLLING;
    chain_previous = chain != PLAYER_NO_CHAIN;
    tick_pending = false;
    previous_tick_handler = get_vector(INT_USER_TICK);
    playing = true;
    set_vector(INT_USER_TICK, isr_far(tick_handler));
    return HSC_OK;
}

bool detect(uint16_t port)
{
    if (port != 0) {
        if (!adlib_present(port)) return false;
        adlib_port = port;
        return true;
    }
    for (uint16_t p : detect_ports) {
        if (adlib_present(p)) {
            adlib_port = p;
            return true;
        }
    }
    return false;
}

// A tick is played at most once per timer tick, and the flag is taken down
// before the tick's writes, so a timer tick that comes during them is kept.
void poll()
{
    if (!playing || !tick_pending) return;
    tick_pending = false;
    play_tick();
}

} // namespace

void player_entry(regs16& r)
{
    bool ok = true;
    switch (hi(r.ax)) {
    case PLAYER_START: {
        const int16_t fault = start(mk_far(r.es, r.si), r.cx, lo(r.bx), hi(r.bx));
        ok = fault == HSC_OK;
        if (!ok) r.ax = static_cast<uint16_t>(fault);
        break;
    }
    case PLAYER_POLL: poll(); break;
    case PLAYER_STOP: stop(); break;
    case PLAYER_DETECT: ok = detect(r.bx); break;
    default: ok = false; break; // fade, time bar, after-tick routine, status: not provided
    }
    if (ok)
        r.flags = static_cast<uint16_t>(r.flags & ~FLAG_CARRY);
    else
        r.flags = static_cast<uint16_t>(r.flags | FLAG_CARRY);
}
