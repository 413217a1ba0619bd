// hsc_sheet_rules.cpp - the player's rules applied to a sheet: the program
// side's own check (music/hsc_rules.h), its fault pointed at the sheet.
#include "hsc_rules.h"
#include "hsc_sheet.h"

#include <algorithm>

namespace sheet {

namespace {

// Runs the player's own check over a module's bytes and turns the single fault it reports into
// words, for a sheet also into the place where the entry was written. A sheet that passes is then
// compared with the order list as the player cleans it, which can yield a warning but no refusal.
// The same cleaned list drives the count of a song's length in ticks. Loading a tune ties this
// together: the path's ending decides between parsing a sheet and taking the bytes as a module,
// and both ways end in the check.
constexpr uint8_t ORDER_FIRST_END = 0xB2; // B2h-FFh: end marks
constexpr uint32_t START_TICKS_PER_ROW = 2;
constexpr uint8_t EFFECT_KIND = 0xF0;
constexpr uint8_t EFFECT_SPEED = 0xF0;
constexpr uint8_t EFFECT_ARGUMENT = 0x0F;

// Where in the module a fault is, in words.
std::string module_place(const hsc_fault& f)
{
    if (f.pattern >= 0 && f.row >= 0 && f.channel >= 0)
        return "pattern " + std::to_string(f.pattern) + ", row " + std::to_string(f.row) + ", channel " +
               std::to_string(f.channel);
    if (f.position >= 0) return "order position " + std::to_string(f.position);
    return "";
}

// The sheet's place of an order entry; for an entry left out (an end
// mark by default) the last entry written before it, or no place.
Place order_place(const Sheet& s, int16_t position)
{
    if (position < 0 || position >= static_cast<int16_t>(ORDER_ENTRIES)) return {};
    // An entry whose line is 0 was not written in the sheet. With entries 0 to 3 written, position
    // 6 steps back to entry 3.
    for (int16_t p = position; p >= 0; p--)
        if (s.orders[p].line != 0) return s.orders[p];
    return {};
}

// The order entries before the song's end that the player takes as end
// marks though the sheet does not write one there.
void order_warnings(const Sheet& s, std::vector<Fault>& warnings)
{
    // The size is tested before the order list is copied and before the subtraction that gives the
    // pattern count.
    if (s.module.size() < HSC_MIN_BYTES || s.module.size() > HSC_MAX_BYTES) return;
    uint8_t played[HSC_ORDER_BYTES];
    std::copy_n(s.module.begin() + ORDER_OFFSET, HSC_ORDER_BYTES, played);
    // Cleaning changes a copy, so the written byte can still be compared with what the player
    // makes of it.
    hsc_clean_orders(played, static_cast<uint32_t>(s.module.size()));
    const uint32_t patterns = static_cast<uint32_t>((s.module.size() - PATTERN_OFFSET) / PATTERN_BYTES);
    for (uint32_t p = 0; p < HSC_POSITIONS; p++) {
        const uint8_t written = s.module[ORDER_OFFSET + p];
        if (played[p] != HSC_ORDER_END) continue;
        if (written < HSC_ORDER_JUMP) {
            warnings.push_back({s.orders[p], "order position " + std::to_string(p) + ": pattern " +
                                                 std::to_string(written) + " is not in the sheet (patterns 0-" +
                                                 std::to_string(patterns - 1) + "): the player ends the song here"});
        } else if (written < ORDER_FIRST_END) {
            warnings.push_back({s.orders[p], "order position " + std::to_string(p) + ": a jump to position " +
                                                 std::to_string(written & HSC_ORDER_INDEX) + ", past the " +
                                                 std::to_string(patterns) +
                                                 " patterns' positions: the player ends the song here"});
        }
        // The first end mark decides: one the sheet wrote itself passes silently, and later
        // entries are not examined, so at most one warning results.
        return;
    }
}

} // namespace

std::vector<std::string> module_faults(std::span<const uint8_t> module)
{
    hsc_fault f{};
    if (hsc_check_bytes(module.data(), static_cast<uint32_t>(module.size()), &f) == HSC_OK) return {};
    const std::string where = module_place(f);
    return {(where.empty() ? std::to_string(module.size()) + " bytes" : where) + ": " + hsc_fault_text(f.code)};
}

// True means the player accepts the module, even if a warning was added; false comes with exactly
// one new fault.
bool check_sheet(const Sheet& s, std::vector<Fault>& faults, std::vector<Fault>& warnings)
{
    hsc_fault f{};
    if (hsc_check_bytes(s.module.data(), static_cast<uint32_t>(s.module.size()), &f) == HSC_OK) {
        order_warnings(s, warnings);
        return true;
    }
    Fault out{{}, hsc_fault_text(f.code)};
    switch (f.code) {
    case HSC_FAULT_SHORT:
        out.message = "no pattern: a module has at least one (begin it with 'pattern 0')";
        break;
    case HSC_FAULT_LONG:
        out.at = s.tail;
        out.message = "the tail makes the module " + std::to_string(s.module.size()) + " bytes: " + out.message;
        break;
    case HSC_FAULT_INSTRUMENT:
        // The pattern is checked against the parsed cells before indexing; outside them the fault
        // keeps no place, but its message still names the pattern, row and channel.
        if (f.pattern >= 0 && static_cast<size_t>(f.pattern) < s.cells.size() && f.row >= 0 && f.channel >= 0)
            out.at = s.cells[f.pattern][f.row * CHANNELS + f.channel];
        out.message = module_place(f) + ": " + out.message;
        break;
    default: {
        const bool written = f.position >= 0 && f.position < static_cast<int16_t>(ORDER_ENTRIES) &&
                             s.orders[f.position].line != 0;
        out.at = order_place(s, f.position);
        out.message = module_place(f) + (written ? "" : " (an end mark: no entry is written there)") + ": " +
                      out.message;
        break;
    }
    }
    faults.push_back(out);
    return false;
}

// Does no size check: the module must already hold the order list and the patterns it names.
uint32_t song_ticks(std::span<const uint8_t> m)
{
    uint8_t orders[HSC_ORDER_BYTES];
    std::copy_n(m.begin() + ORDER_OFFSET, HSC_ORDER_BYTES, orders);
    hsc_clean_orders(orders, static_cast<uint32_t>(m.size()));
    uint32_t ticks = 0, speed = START_TICKS_PER_ROW;
    for (uint32_t position = 0; position < HSC_POSITIONS; position++) {
        const uint8_t entry = orders[position];
        // A jump is not followed, so a looping song gives the ticks up to its jump.
        if (entry & HSC_ORDER_JUMP) return ticks; // a jump or an end mark
        const size_t base = PATTERN_OFFSET + size_t{entry} * PATTERN_BYTES;
        for (uint32_t row = 0; row < ROWS; row++) {
            // Both flags are acted on only after all channels are read, so the row holding a break
            // or an end still adds its ticks.
            bool next = false, end = false;
            for (uint32_t c = 0; c < CHANNELS; c++) {
                const uint8_t note = m[base + (row * CHANNELS + c) * 2];
                const uint8_t effect = m[base + (row * CHANNELS + c) * 2 + 1];
                // With this bit set the second byte is not an effect and must not change speed or
                // flow.
                if (note & HSC_NOTE_INSTRUMENT) continue;
                if (effect == HSC_EFFECT_BREAK) next = true;
                else if ((effect & EFFECT_KIND) == HSC_EFFECT_POSITION) end = true;
                else if ((effect & EFFECT_KIND) == EFFECT_SPEED) speed = (effect & EFFECT_ARGUMENT) + 1u;
            }
            ticks += speed;
            if (end) return ticks;
            if (next) break;
        }
    }
    return ticks;
}

// Messages are replaced, not added to, and may hold a warning even on success. A refused module
// file still fills the output, whereas a refused sheet leaves it untouched.
bool load_tune(const std::string& path, std::vector<uint8_t>& module, std::vector<std::string>& messages)
{
    std::vector<std::string>& faults = messages;
    std::string bytes, error;
    // The match is case-sensitive, and a path of just ".txt" counts as a module.
    const bool is_sheet = path.size() > 4 && path.compare(path.size() - 4, 4, ".txt") == 0;
    if (!read_file(path, is_sheet ? MAX_SHEET_BYTES : MAX_MODULE_BYTES, is_sheet ? "a sheet" : "a module", bytes,
                   error)) {
        faults = {error};
        return false;
    }
    if (is_sheet) {
        Sheet s;
        std::vector<Fault> found, warnings;
        // The rules are checked only once parsing has succeeded.
        const bool ok = parse_sheet(bytes, s, found) && check_sheet(s, found, warnings);
        faults.clear();
        for (const Fault& f : found) faults.push_back(fault_text(path, f));
        for (const Fault& w : warnings) faults.push_back(fault_text(path, {w.at, "warning: " + w.message}));
        if (!ok) return false;
        module = std::move(s.module);
        return true;
    }
    module.assign(bytes.begin(), bytes.end());
    faults = module_faults(module);
    for (std::string& f : faults) f = path + ": " + f;
    return faults.empty();
}

} // namespace sheet
