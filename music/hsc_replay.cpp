// hsc_replay.cpp - the HSC-Tracker replay over static state: the song's
// place, each channel's instrument, slide and frequency, the chip's rhythm
// register.
#include "hsc_replay.h"

#include "hw.h"

// --- OPL2 registers the replay writes (names in hw.h) --------------------------------
//
//   01h       test / waveform select enable (bit 5)
//   08h       CSM / keyboard split
//   20h+op    AM, VIB, EG type, KSR, MULT
//   40h+op    KSL (bits 7-6), total level (bits 5-0)
//   60h+op    attack rate, decay rate
//   80h+op    sustain level, release rate
//   A0h+ch    F-number bits 7-0
//   B0h+ch    key on (bit 5), block (bits 4-2), F-number bits 9-8
//   BDh       rhythm mode (bit 5), bass drum (4), hi-hat (0), cymbal (1)
//   C0h+ch    feedback (bits 3-1), connection (bit 0)
//   E0h+op    waveform
//
// Operator op of a channel: its modulator; the carrier is at op + 3.

static const uint8_t OPL_WAVE_SELECT_ON = 0x20; // 01h bit 5
static const uint8_t OPL_CSM_KEYBOARD = 0x08;
static const uint8_t OPL_CSM_ON = 0x80;         // 08h bit 7

static const uint8_t KEY_ON = 0x20;          // B0h bit 5
static const uint8_t FNUM_HIGH_BITS = 0x03;  // B0h bits 1-0
static const uint8_t LEVEL_KSL_BITS = 0xC0;  // 40h bits 7-6
static const uint8_t CONNECTION_ADDITIVE = 0x01;

static const uint8_t RHYTHM_ON = 0x20;       // BDh
static const uint8_t RHYTHM_CHANNEL = 6;     // channels 6, 7, 8: bass drum, hi-hat, cymbal

// The drum bit of BDh each rhythm channel keys.
static const uint8_t rhythm_drum[3] = {0x10, 0x01, 0x02};

// F-numbers of the twelve notes of a block, C# up to the next C.
static const uint16_t note_fnum[12] = {363, 385, 408, 432, 458, 485, 514, 544, 577, 611, 647, 686};

// --- instruments ---------------------------------------------------------------------

// The bytes of an instrument record.
enum {
    INS_CAR_CHARACTER = 0, INS_MOD_CHARACTER, INS_CAR_LEVEL, INS_MOD_LEVEL, INS_CAR_ATTACK, INS_MOD_ATTACK,
    INS_CAR_SUSTAIN, INS_MOD_SUSTAIN, INS_FEEDBACK, INS_CAR_WAVEFORM, INS_MOD_WAVEFORM, INS_FINE_TUNE,
};
static const uint8_t LEVEL_FLIP_TEST = 0x40; // bytes 2, 3: bit 6 set flips bit 7
static const uint8_t LEVEL_FLIP = 0x80;
static const uint8_t FINE_TUNE_SHIFT = 4;    // byte 11: the high nibble

static const uint8_t NOTE_LAST = 0x60;       // notes 1-96; 97-127 release
static const uint8_t EFFECT_FADE_IN = 0x03;
static const uint8_t EFFECT_RHYTHM_ON = 0x05;
static const uint8_t EFFECT_RHYTHM_OFF = 0x06;
static const uint8_t EFFECT_SLIDE_UP = 0x10;
static const uint8_t EFFECT_SLIDE_DOWN = 0x20;
static const uint8_t EFFECT_FEEDBACK = 0x60;
static const uint8_t EFFECT_CARRIER_LEVEL = 0xA0;
static const uint8_t EFFECT_MODULATOR_LEVEL = 0xB0;
static const uint8_t EFFECT_VOLUME = 0xC0;
static const uint8_t EFFECT_SPEED = 0xF0;
static const uint8_t FADE_IN_ROWS = 31;
static const uint8_t START_SPEED = 2;

// --- state ----------------------------------------------------------------------------

static hsc_reader module_reader;
static const void* module_at;
static hsc_write_fn card_write;
static uint8_t orders[HSC_ORDER_BYTES];

static uint8_t speed;       // ticks a row
static uint8_t delay;       // ticks left before the next row
static uint8_t position;    // song position
static uint8_t row;
static uint8_t row_breaks;  // the row played asked for the next position
static uint8_t fade_in;     // rows of fade left
static uint8_t rhythm_mode;
static uint8_t rhythm;      // what BDh holds

struct channel_state {
    uint8_t instrument;
    uint8_t key_block;      // B0h as the last note or slide left it
    uint16_t fnum;          // the F-number, with every slide since the last note
    int16_t slide;          // the slide since the last note byte: a note starts there
};
static channel_state channel[HSC_CHANNELS];

static uint8_t module_byte(uint16_t offset) { return module_reader(module_at, offset); }

// Byte i of instrument n as loaded.
static uint8_t instrument_byte(uint8_t n, uint8_t i)
{
    uint8_t v = module_byte(static_cast<uint16_t>(n * HSC_INSTRUMENT_BYTES + i));
    if ((i == INS_CAR_LEVEL || i == INS_MOD_LEVEL) && (v & LEVEL_FLIP_TEST)) v = static_cast<uint8_t>(v ^ LEVEL_FLIP);
    if (i == INS_FINE_TUNE) v = static_cast<uint8_t>(v >> FINE_TUNE_SHIFT);
    return v;
}

static void write_operator(uint8_t reg, uint8_t c, uint8_t carrier, uint8_t value)
{
    card_write(static_cast<uint8_t>(reg + OPL_CHANNEL_OPERATOR[c] + (carrier ? OPL_CARRIER_OFFSET : 0)), value);
}

static void write_key_block(uint8_t c, uint8_t value)
{
    channel[c].key_block = value;
    card_write(static_cast<uint8_t>(OPL_KEY_ON_BLOCK + c), value);
}

// Key off, block and F-number bits 8-9 cleared, as an instrument change
// and every note begin; what a release or a slide keys stays as it was.
static void clear_key_block(uint8_t c) { card_write(static_cast<uint8_t>(OPL_KEY_ON_BLOCK + c), 0); }

// The operators' levels: carrier TL, and modulator TL for an additive
// instrument, each with the instrument's KSL.
static void set_volume(uint8_t c, uint8_t carrier_tl, uint8_t modulator_tl)
{
    const uint8_t n = channel[c].instrument;
    write_operator(OPL_LEVEL, c, 1,
                   static_cast<uint8_t>(carrier_tl | (instrument_byte(n, INS_CAR_LEVEL) & LEVEL_KSL_BITS)));
    if (instrument_byte(n, INS_FEEDBACK) & CONNECTION_ADDITIVE)
        write_operator(OPL_LEVEL, c, 0,
                       static_cast<uint8_t>(modulator_tl | (instrument_byte(n, INS_MOD_LEVEL) & LEVEL_KSL_BITS)));
}

// The fade-in's level on the carrier, and on an additive instrument's
// modulator; an FM instrument's modulator gets its own level back.
static void fade_volume(uint8_t c, uint8_t tl)
{
    const uint8_t n = channel[c].instrument;
    write_operator(OPL_LEVEL, c, 1, static_cast<uint8_t>(tl | (instrument_byte(n, INS_CAR_LEVEL) & LEVEL_KSL_BITS)));
    const uint8_t mod = instrument_byte(n, INS_MOD_LEVEL);
    if (instrument_byte(n, INS_FEEDBACK) & CONNECTION_ADDITIVE)
        write_operator(OPL_LEVEL, c, 0, static_cast<uint8_t>(tl | (mod & LEVEL_KSL_BITS)));
    else
        write_operator(OPL_LEVEL, c, 0, mod);
}

static void set_instrument(uint8_t c, uint8_t n)
{
    channel[c].instrument = n;
    clear_key_block(c);
    card_write(static_cast<uint8_t>(OPL_FEEDBACK + c), instrument_byte(n, INS_FEEDBACK));
    write_operator(OPL_CHARACTER, c, 1, instrument_byte(n, INS_CAR_CHARACTER));
    write_operator(OPL_CHARACTER, c, 0, instrument_byte(n, INS_MOD_CHARACTER));
    write_operator(OPL_ATTACK_DECAY, c, 1, instrument_byte(n, INS_CAR_ATTACK));
    write_operator(OPL_ATTACK_DECAY, c, 0, instrument_byte(n, INS_MOD_ATTACK));
    write_operator(OPL_SUSTAIN_RELEASE, c, 1, instrument_byte(n, INS_CAR_SUSTAIN));
    write_operator(OPL_SUSTAIN_RELEASE, c, 0, instrument_byte(n, INS_MOD_SUSTAIN));
    write_operator(OPL_WAVEFORM, c, 1, instrument_byte(n, INS_CAR_WAVEFORM));
    write_operator(OPL_WAVEFORM, c, 0, instrument_byte(n, INS_MOD_WAVEFORM));
    write_operator(OPL_LEVEL, c, 1, instrument_byte(n, INS_CAR_LEVEL));
    write_operator(OPL_LEVEL, c, 0, instrument_byte(n, INS_MOD_LEVEL));
}

// A slide. With a note in the cell the note takes it; without one the new
// F-number goes out at once, keeping key and block (the F-number's bits 8
// and up are ORed in).
static void slide(uint8_t c, uint8_t note, int16_t by)
{
    channel_state& ch = channel[c];
    ch.slide = static_cast<int16_t>(ch.slide + by);
    ch.fnum = static_cast<uint16_t>(ch.fnum + by);
    if (note != 0) return;
    card_write(static_cast<uint8_t>(OPL_FNUM_LOW + c), static_cast<uint8_t>(ch.fnum));
    write_key_block(c, static_cast<uint8_t>((ch.key_block & ~FNUM_HIGH_BITS) | (ch.fnum >> 8)));
}

static void play_note(uint8_t c, uint8_t note)
{
    channel_state& ch = channel[c];
    const uint8_t s = static_cast<uint8_t>(note - 1);
    const uint8_t block = static_cast<uint8_t>(s / 12);
    ch.fnum = static_cast<uint16_t>(note_fnum[s % 12] + instrument_byte(ch.instrument, INS_FINE_TUNE) + ch.slide);
    const uint16_t fnum = ch.fnum;
    clear_key_block(c);
    card_write(static_cast<uint8_t>(OPL_FNUM_LOW + c), static_cast<uint8_t>(fnum));
    const uint8_t key_block = static_cast<uint8_t>(block << 2 | fnum >> 8);
    if (!rhythm_mode) {
        write_key_block(c, static_cast<uint8_t>(KEY_ON | key_block));
        return;
    }
    // Rhythm mode: a drum is keyed by its bit in BDh, taken down and set
    // again; a melodic channel's note writes BDh as it is.
    if (c < RHYTHM_CHANNEL) {
        write_key_block(c, static_cast<uint8_t>(KEY_ON | key_block));
        card_write(OPL_RHYTHM, rhythm);
        return;
    }
    const uint8_t drum = rhythm_drum[c - RHYTHM_CHANNEL];
    write_key_block(c, key_block);
    rhythm = static_cast<uint8_t>(rhythm & ~drum);
    card_write(OPL_RHYTHM, rhythm);
    rhythm = static_cast<uint8_t>(rhythm | RHYTHM_ON | drum);
    card_write(OPL_RHYTHM, rhythm);
}

static void play_effect(uint8_t c, uint8_t note, uint8_t effect)
{
    const uint8_t x = static_cast<uint8_t>(effect & 0x0F);
    switch (effect & 0xF0) {
    case 0x00:
        if (effect == HSC_EFFECT_BREAK) row_breaks = 1;
        if (effect == EFFECT_FADE_IN) fade_in = FADE_IN_ROWS;
        if (effect == EFFECT_RHYTHM_ON) rhythm_mode = 1;
        if (effect == EFFECT_RHYTHM_OFF) rhythm_mode = 0;
        break;
    case EFFECT_SLIDE_UP: slide(c, note, x); break;
    case EFFECT_SLIDE_DOWN: slide(c, note, static_cast<int16_t>(-x)); break;
    case EFFECT_FEEDBACK:
        card_write(static_cast<uint8_t>(OPL_FEEDBACK + c),
                   static_cast<uint8_t>((instrument_byte(channel[c].instrument, INS_FEEDBACK) & CONNECTION_ADDITIVE) | x << 1));
        break;
    case EFFECT_CARRIER_LEVEL: {
        const uint8_t ksl = instrument_byte(channel[c].instrument, INS_CAR_LEVEL) & LEVEL_KSL_BITS;
        write_operator(OPL_LEVEL, c, 1, static_cast<uint8_t>(x << 2 | ksl));
        break;
    }
    case EFFECT_MODULATOR_LEVEL: {
        const uint8_t ksl = instrument_byte(channel[c].instrument, INS_MOD_LEVEL) & LEVEL_KSL_BITS;
        write_operator(OPL_LEVEL, c, 0, static_cast<uint8_t>(x << 2 | ksl));
        break;
    }
    case EFFECT_VOLUME: set_volume(c, static_cast<uint8_t>(x << 2), static_cast<uint8_t>(x << 2)); break;
    case HSC_EFFECT_POSITION:
        position = x;
        row_breaks = 1;
        break;
    case EFFECT_SPEED: speed = static_cast<uint8_t>(x + 1); break;
    default: break;
    }
}

static void play_cell(uint8_t c, uint8_t note, uint8_t effect)
{
    if (note & HSC_NOTE_INSTRUMENT) {
        set_instrument(c, effect);
        return;
    }
    if (note != 0) channel[c].slide = 0;
    play_effect(c, note, effect);
    if (fade_in) fade_volume(c, static_cast<uint8_t>(fade_in * 2));
    if (note == 0) return;
    if (note > NOTE_LAST)
        write_key_block(c, static_cast<uint8_t>(channel[c].key_block & ~KEY_ON));
    else
        play_note(c, note);
}

static void play_row()
{
    if (fade_in) fade_in--;
    uint8_t entry = orders[position];
    if (entry == HSC_ORDER_END) {
        position = 0;
        entry = orders[0];
    } else if (entry & HSC_ORDER_JUMP) {
        position = static_cast<uint8_t>(entry & HSC_ORDER_INDEX);
        row = 0;
        entry = orders[position];
    }
    const uint16_t cells = static_cast<uint16_t>(HSC_PATTERN_OFFSET + entry * HSC_PATTERN_BYTES + row * HSC_ROW_BYTES);
    for (uint8_t c = 0; c < HSC_CHANNELS; c++) {
        const uint16_t at = static_cast<uint16_t>(cells + c * HSC_CELL_BYTES);
        play_cell(c, module_byte(at), module_byte(static_cast<uint16_t>(at + 1)));
    }
    row++;
    if (row_breaks || row >= HSC_ROWS) {
        row = 0;
        row_breaks = 0;
        position = static_cast<uint8_t>((position + 1) % HSC_POSITIONS);
    }
}

void hsc_replay_start(hsc_reader reader, const void* module, uint16_t length_bytes, hsc_write_fn write)
{
    module_reader = reader;
    module_at = module;
    card_write = write;
    for (uint16_t i = 0; i < HSC_ORDER_BYTES; i++) orders[i] = module_byte(static_cast<uint16_t>(HSC_ORDER_OFFSET + i));
    hsc_clean_orders(orders, length_bytes);
    speed = START_SPEED;
    delay = 1;
    position = 0;
    row = 0;
    row_breaks = 0;
    fade_in = 0;
    rhythm_mode = 0;
    rhythm = 0;
    card_write(OPL_TEST, OPL_WAVE_SELECT_ON);
    card_write(OPL_CSM_KEYBOARD, OPL_CSM_ON);
    card_write(OPL_RHYTHM, rhythm);
    for (uint8_t c = 0; c < HSC_CHANNELS; c++) {
        channel[c].key_block = 0;
        channel[c].fnum = 0;
        channel[c].slide = 0;
        set_instrument(c, c);
    }
}

void hsc_replay_tick()
{
    if (!card_write) return;
    delay--;
    if (delay != 0) return;
    play_row();
    delay = speed;
}
