// hsc_rules.cpp - the module rules: the song followed from position 0 over
// every position it can reach.
#include "hsc_rules.h"

static const int16_t NONE = -1;

void hsc_clean_orders(uint8_t orders[HSC_ORDER_BYTES], uint32_t length_bytes)
{
    const uint16_t patterns = static_cast<uint16_t>((length_bytes - HSC_PATTERN_OFFSET) / HSC_PATTERN_BYTES);
    for (uint16_t i = 0; i < HSC_ORDER_BYTES; i++) {
        const uint8_t n = static_cast<uint8_t>(orders[i] & HSC_ORDER_INDEX);
        if (n >= HSC_MAX_PATTERNS || n >= patterns) orders[i] = HSC_ORDER_END;
    }
}

static int16_t fail(hsc_fault* fault, int16_t code, int16_t position, int16_t value)
{
    if (fault) {
        fault->code = code;
        fault->position = position;
        fault->pattern = NONE;
        fault->row = NONE;
        fault->channel = NONE;
        fault->value = value;
    }
    return code;
}

static uint8_t read_plain(const void* module, uint16_t offset)
{
    return static_cast<const uint8_t*>(module)[offset];
}

int16_t hsc_check_bytes(const uint8_t* bytes, uint32_t length_bytes, hsc_fault* fault)
{
    return hsc_check_module(read_plain, bytes, length_bytes, fault);
}

int16_t hsc_check_module(hsc_reader reader, const void* module, uint32_t length_bytes, hsc_fault* fault)
{
    if (length_bytes < HSC_MIN_BYTES) return fail(fault, HSC_FAULT_SHORT, NONE, NONE);
    if (length_bytes > HSC_MAX_BYTES) return fail(fault, HSC_FAULT_LONG, NONE, NONE);

    uint8_t orders[HSC_ORDER_BYTES];
    for (uint16_t i = 0; i < HSC_ORDER_BYTES; i++)
        orders[i] = reader(module, static_cast<uint16_t>(HSC_ORDER_OFFSET + i));
    hsc_clean_orders(orders, length_bytes);
    if (orders[0] == HSC_ORDER_END) return fail(fault, HSC_FAULT_EMPTY, 0, NONE);

    // Positions still to play, each taken once: the song enters every
    // position at row 0, so what it plays from there is always the same.
    uint8_t seen[HSC_POSITIONS] = {};
    uint8_t todo[HSC_POSITIONS];
    uint16_t todo_count = 0;
    todo[todo_count++] = 0;
    seen[0] = 1;
    while (todo_count > 0) {
        const int16_t position = todo[--todo_count];
        // The entry resolved as the replay does: an end mark plays position
        // 0's entry as a pattern; a jump plays its target's.
        int16_t song_position = position;
        uint8_t entry = orders[position];
        if (entry == HSC_ORDER_END) {
            song_position = 0;
            entry = orders[0];
            if (entry >= HSC_ORDER_JUMP) return fail(fault, HSC_FAULT_LOOP, position, NONE);
        } else if (entry >= HSC_ORDER_JUMP) {
            song_position = static_cast<int16_t>(entry & HSC_ORDER_INDEX);
            entry = orders[song_position];
            if (entry >= HSC_ORDER_JUMP) return fail(fault, HSC_FAULT_JUMP, position, song_position);
        }
        // The pattern's rows up to and with the first that breaks.
        const uint16_t base = static_cast<uint16_t>(HSC_PATTERN_OFFSET + entry * HSC_PATTERN_BYTES);
        int16_t next = static_cast<int16_t>(song_position + 1);
        for (uint16_t row = 0; row < HSC_ROWS; row++) {
            bool breaks = false;
            int16_t jump = NONE;
            for (uint16_t channel = 0; channel < HSC_CHANNELS; channel++) {
                const uint16_t cell = static_cast<uint16_t>(base + row * HSC_ROW_BYTES + channel * HSC_CELL_BYTES);
                const uint8_t note = reader(module, cell);
                const uint8_t effect = reader(module, static_cast<uint16_t>(cell + 1));
                if (note & HSC_NOTE_INSTRUMENT) {
                    if (effect >= HSC_INSTRUMENTS) {
                        fail(fault, HSC_FAULT_INSTRUMENT, position, effect);
                        if (fault) {
                            fault->pattern = entry;
                            fault->row = static_cast<int16_t>(row);
                            fault->channel = static_cast<int16_t>(channel);
                        }
                        return HSC_FAULT_INSTRUMENT;
                    }
                } else if (effect == HSC_EFFECT_BREAK) {
                    breaks = true;
                } else if ((effect & 0xF0) == HSC_EFFECT_POSITION) {
                    breaks = true;
                    jump = static_cast<int16_t>(effect & 0x0F);
                }
            }
            if (breaks) {
                next = static_cast<int16_t>((jump != NONE ? jump : song_position) + 1);
                break;
            }
        }
        next = static_cast<int16_t>(next % HSC_POSITIONS);
        if (!seen[next]) {
            seen[next] = 1;
            todo[todo_count++] = static_cast<uint8_t>(next);
        }
    }
    return fail(fault, HSC_OK, NONE, NONE);
}

const char* hsc_fault_text(int16_t code)
{
    switch (code) {
    case HSC_OK: return "";
    case HSC_FAULT_SHORT: return "too short for a module (at least 2739 bytes: 128 instruments, the order list and one pattern)";
    case HSC_FAULT_LONG: return "too long for a module (at most 59188 bytes: 50 patterns and one byte)";
    case HSC_FAULT_EMPTY: return "the song is empty: position 0 names no pattern of the module";
    case HSC_FAULT_JUMP: return "the jump leads to a position that holds no pattern (another jump or the end)";
    case HSC_FAULT_LOOP: return "the song ends here and starts again at position 0, which holds a jump, not a pattern";
    case HSC_FAULT_INSTRUMENT: return "the instrument number is out of range (0-127)";
    default: return "not a module the player can play";
    }
}
