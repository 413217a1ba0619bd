// hsc_sheet.cpp - the sheet's reader and writer (hsc_sheet.h).
#include "hsc_sheet.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <optional>

namespace sheet {

namespace {

constexpr uint8_t NOTE_NONE = 0x00;
constexpr uint8_t NOTE_LOWEST = 1;     // C#0
constexpr uint8_t NOTE_HIGHEST = 96;   // C-8
// Key off lies above the highest note but below bit 7, so cell_text has to test for it by value.
// The bytes between, 61h to 7Eh, have no name and are written as $XX.
constexpr uint8_t NOTE_KEY_OFF = 0x7F;
constexpr uint8_t NOTE_INSTRUMENT = HSC_NOTE_INSTRUMENT; // bit 7: the effect byte is an instrument
constexpr uint8_t ORDER_JUMP = HSC_ORDER_JUMP;           // 80h-B1h: jump to position v & 7Fh
constexpr uint8_t ORDER_FIRST_END = 0xB2;                // B2h-FFh: end of the song
constexpr uint8_t ORDER_END = HSC_ORDER_END;
constexpr uint8_t KSL_HIGH_BIT = 0x80, KSL_LOW_BIT = 0x40;
// The reader and the writer both pass exactly these two bytes through flip_ksl. If one side used
// another list, module to sheet to module would no longer give the same bytes.
constexpr uint32_t LEVEL_BYTES[] = {2, 3}; // carrier and modulator 40h
constexpr size_t MAX_NAME_CHARS = 16;
constexpr size_t MAX_FAULTS = 100;
constexpr uint32_t ORDERS_PER_LINE = 16;
constexpr uint32_t TAIL_ITEMS_PER_LINE = 16;
constexpr uint32_t TAIL_RUN = 3; // runs this long or longer are written N*XX

// The names of the twelve semitones from C; notes are named by the pitch
// they sound (note byte n is key n + 12 of the usual numbering, so 57 is
// A-4 and 1 is C#0).
constexpr const char* SEMITONES[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};

// Bytes 2 and 3 as the module stores them <-> as the chip gets them: bit 7
// flipped where bit 6 is set. The operation is its own inverse.
uint8_t flip_ksl(uint8_t v)
{
    // Bit 6 itself is left alone, so the test comes out the same the second time: 40h becomes C0h
    // and C0h becomes 40h again, while 80h, with bit 6 clear, stays 80h.
    return (v & KSL_LOW_BIT) ? static_cast<uint8_t>(v ^ KSL_HIGH_BIT) : v;
}

std::string lower(std::string_view s)
{
    std::string out(s);
    // The cast matters because std::tolower is undefined for a negative char, which a byte above
    // 7Fh can be.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

struct Token {
    // A view into the line being read, so a token must not outlive that text; what has to last
    // longer, such as NameUse::name, is copied.
    std::string_view text;
    uint32_t column;
};

// The words of a part of a line that starts at column first_column.
std::vector<Token> tokens(std::string_view s, uint32_t first_column)
{
    std::vector<Token> out;
    size_t i = 0;
    // Blanks at the end of the text leave start at its size and add nothing, so a token is never
    // empty and callers may look at text[0]. With first_column 10, "  C-4 F1" gives columns 12 and
    // 16.
    while (i < s.size()) {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) i++;
        const size_t start = i;
        while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) i++;
        if (i > start) out.push_back({s.substr(start, i - start), first_column + static_cast<uint32_t>(start)});
    }
    return out;
}

std::optional<uint32_t> decimal(std::string_view s)
{
    uint32_t v = 0;
    // Six digits at most keep the value at 999999 or less, so it cannot overflow and callers may
    // add to it. Leading zeros are accepted, which lets a row be written 00. A sign or a trailing
    // letter, as in "12x", gives no value.
    if (s.empty() || s.size() > 6) return std::nullopt;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<uint8_t> hex_byte(std::string_view s)
{
    if (s.size() != 2 || !std::isxdigit(static_cast<unsigned char>(s[0])) ||
        !std::isxdigit(static_cast<unsigned char>(s[1])))
        return std::nullopt;
    unsigned v = 0;
    // Both characters are known to be hex digits by now, so the conversion cannot stop early and
    // its result needs no check.
    std::from_chars(s.data(), s.data() + 2, v, 16);
    return static_cast<uint8_t>(v);
}

bool valid_name(std::string_view s)
{
    // The leading letter keeps a name from ever reading as a number: Reader::cell tries "ins X" as
    // a slot first and as a name only after that. The permitted characters also keep out blanks
    // and the '|' that would split the cell.
    if (s.empty() || s.size() > MAX_NAME_CHARS || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
    });
}

// A note name (C-4, c#4, A-2) as its note byte, or a message.
std::optional<uint8_t> note_byte(std::string_view s, std::string& error)
{
    static constexpr int LETTER_SEMITONE[7] = {9, 11, 0, 2, 4, 5, 7}; // A..G
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(s.empty() ? ' ' : s[0])));
    // The length is tested first, so s[1] and s[2] are only read when they exist; an empty text
    // became ' ' above and fails here too.
    if (s.size() != 3 || letter < 'A' || letter > 'G' || (s[1] != '-' && s[1] != '#') ||
        !std::isdigit(static_cast<unsigned char>(s[2]))) {
        error = "'" + std::string(s) + "' is not a note: a note is written C-4, C#4 ... B-4, '...' (none), "
                "'off' (key off), 'ins NAME' (instrument change) or $XX (the byte)";
        return std::nullopt;
    }
    if (s[1] == '#' && (letter == 'E' || letter == 'B')) {
        error = "'" + std::string(s) + "' is not a note name: sharps are C# D# F# G# A#";
        return std::nullopt;
    }
    const int semitone = LETTER_SEMITONE[letter - 'A'] + (s[1] == '#' ? 1 : 0);
    // A-4 gives (4 + 1) * 12 + 9 = 69 and so note byte 57. C-0 gives 12 and so byte 0, which
    // already means "no note"; the range test below refuses it instead of letting the note vanish.
    // C-8 gives 96, the last one accepted.
    const int key = (s[2] - '0' + 1) * 12 + semitone; // C-4 = 60
    const int n = key - 12;
    if (n < NOTE_LOWEST || n > NOTE_HIGHEST) {
        error = "'" + std::string(s) + "' is out of the player's range: its notes go from C#0 to C-8";
        return std::nullopt;
    }
    return static_cast<uint8_t>(n);
}

std::string note_name(uint8_t n)
{
    // The reverse of note_byte, for bytes from NOTE_LOWEST to NOTE_HIGHEST: 57 gives key 69, where
    // 69 % 12 = 9 is "A-" and 69 / 12 - 1 = 4 is the octave. In that range the octave is 0 to 8,
    // so one digit is enough.
    const int key = n + 12;
    return std::string(SEMITONES[key % 12]) + static_cast<char>('0' + key / 12 - 1);
}

std::string hex2(uint8_t v)
{
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    return {DIGITS[v >> 4], DIGITS[v & 0x0F]};
}

// A name used in an instrument-change cell, looked up once every
// instrument has been read.
struct NameUse {
    std::string name;
    uint32_t pattern;
    uint32_t cell;
    Place at;
};

// Reads a sheet in one pass: run cuts it into lines, line hands each to the method for its first
// word, and assemble joins the collected parts into the module. A fault ends only the line it is
// on, so one run can report many; a bad header ends the whole reading. The state is never reset,
// so each text needs a new Reader.
class Reader {
public:
    Reader(Sheet& out, std::vector<Fault>& faults) : out_(out), faults_(faults) {}

    void run(std::string_view text);

private:
    bool fail(uint32_t column, std::string message)
    {
        // The fault is placed on line_, so code that reports about another line sets line_ first,
        // as run and assemble do. Past MAX_FAULTS the message is dropped but false is still
        // returned. At least one fault is recorded by then, so the parse fails all the same.
        if (faults_.size() < MAX_FAULTS) faults_.push_back({{line_, column}, std::move(message)});
        return false;
    }
    void line(std::string_view content);
    bool header(const std::vector<Token>& t);
    bool instrument(const std::vector<Token>& t);
    bool order(const std::vector<Token>& t);
    bool pattern(const std::vector<Token>& t);
    bool tail(const std::vector<Token>& t);
    bool row(std::string_view content);
    bool cell(std::string_view text, uint32_t column, uint32_t index);
    void assemble();

    Sheet& out_;
    std::vector<Fault>& faults_;
    uint32_t line_ = 0;
    bool header_seen_ = false;
    bool not_a_sheet_ = false;
    // Holds the values as the sheet gives them, that is, as the chip gets them, until assemble
    // flips the level bytes to the module's form.
    std::array<std::array<uint8_t, INSTRUMENT_BYTES>, INSTRUMENTS> instruments_{};
    std::array<std::string, INSTRUMENTS> names_;
    std::vector<uint8_t> orders_;
    std::vector<std::vector<uint8_t>> patterns_; // empty: not written
    // The last row read in each pattern, -1 before the first. It grows together with patterns_,
    // out_.patterns and out_.cells, so one pattern number indexes all four.
    std::vector<int> last_row_;
    // The pattern that rows go to; -1 until a valid 'pattern' line has been read.
    int current_ = -1;
    std::vector<uint8_t> tail_;
    std::vector<NameUse> uses_;
};

void Reader::run(std::string_view text)
{
    size_t pos = 0;
    while (pos < text.size() && !not_a_sheet_) {
        size_t end = text.find('\n', pos);
        // The last line may lack its newline. In that case pos ends up one past the size, which
        // ends the loop.
        if (end == std::string_view::npos) end = text.size();
        std::string_view l = text.substr(pos, end - pos);
        pos = end + 1;
        line_++;
        // Drops the carriage return of a CR LF line ending.
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        // A comment begins with a '#' that begins a word (the '#' of C#4 is
        // a sharp).
        for (size_t i = 0; i < l.size(); i++)
            if (l[i] == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(l[i - 1])))) {
                l = l.substr(0, i);
                break;
            }
        line(l);
    }
    out_.last = {line_, 0};
    if (not_a_sheet_) return;
    if (!header_seen_) {
        // The text may have had blank or comment lines, so line_ goes back to 0 to put the fault
        // on the sheet as a whole.
        line_ = 0;
        fail(0, "not a sheet: it is empty (a sheet begins with the line 'hsc sheet 1')");
        return;
    }
    assemble();
}

void Reader::line(std::string_view content)
{
    const std::vector<Token> t = tokens(content, 1);
    if (t.empty()) return;
    if (!header_seen_) {
        if (!header(t)) not_a_sheet_ = true;
        return;
    }
    // The methods' results are not used here: each has recorded its own fault, and the next line
    // is read either way. A row gets the raw line instead of the tokens, because its cells are
    // divided by '|' and not by blanks.
    const std::string word = lower(t[0].text);
    if (word == "instrument") instrument(t);
    else if (word == "order") order(t);
    else if (word == "pattern") pattern(t);
    else if (word == "tail") tail(t);
    else if (std::isdigit(static_cast<unsigned char>(t[0].text[0]))) row(content);
    else if (word == "hsc") fail(t[0].column, "a second 'hsc sheet' line: a sheet has one, at its top");
    else
        fail(t[0].column, "'" + std::string(t[0].text) +
                              "' begins no line of a sheet: a line is 'instrument', 'order', 'pattern', 'tail' "
                              "or a row (its number, then its cells between '|')");
}

bool Reader::header(const std::vector<Token>& t)
{
    header_seen_ = true;
    if (t.size() >= 2 && lower(t[0].text) == "hsc" && lower(t[1].text) == "sheet") {
        if (t.size() == 3 && t[2].text == "1") return true;
        if (t.size() == 3) return fail(t[2].column, "a sheet of version " + std::string(t[2].text) +
                                                        ": this tool reads version 1");
    }
    return fail(t[0].column, "not a sheet: its first line (after comments) must be 'hsc sheet 1'");
}

bool Reader::instrument(const std::vector<Token>& t)
{
    if (t.size() < 3) return fail(t[0].column, "an instrument is 'instrument SLOT NAME' and its 12 bytes");
    const std::optional<uint32_t> slot = decimal(t[1].text);
    if (!slot || *slot >= INSTRUMENTS) return fail(t[1].column, "'" + std::string(t[1].text) +
                                                                    "' is not an instrument slot (0-127)");
    if (out_.instruments[*slot].line != 0)
        return fail(t[1].column, "instrument slot " + std::to_string(*slot) + " a second time (first on line " +
                                     std::to_string(out_.instruments[*slot].line) + ")");
    if (!valid_name(t[2].text))
        return fail(t[2].column, "'" + std::string(t[2].text) + "' is not an instrument name: a letter, then "
                                 "letters, digits, '_' or '-', at most 16 in all");
    // Names are kept in lower case, so "Bass" and "bass" clash. Slots without a name hold an empty
    // string, which cannot equal a token.
    for (uint32_t s = 0; s < INSTRUMENTS; s++)
        if (names_[s] == lower(t[2].text))
            return fail(t[2].column, "the name '" + std::string(t[2].text) + "' is slot " + std::to_string(s) +
                                         "'s already (line " + std::to_string(out_.instruments[s].line) + ")");
    if (t.size() != 3 + INSTRUMENT_BYTES)
        return fail(t[std::min<size_t>(t.size(), 3 + INSTRUMENT_BYTES) - 1].column,
                    "an instrument has 12 bytes, two hex digits each; this line has " + std::to_string(t.size() - 3));
    for (uint32_t i = 0; i < INSTRUMENT_BYTES; i++) {
        const std::optional<uint8_t> v = hex_byte(t[3 + i].text);
        if (!v) return fail(t[3 + i].column, "'" + std::string(t[3 + i].text) + "' is not a byte (two hex digits)");
        instruments_[*slot][i] = *v;
    }
    out_.instruments[*slot] = {line_, t[0].column};
    names_[*slot] = lower(t[2].text);
    return true;
}

bool Reader::order(const std::vector<Token>& t)
{
    // Entries are added to those of earlier 'order' lines, so a long list may be split over
    // several lines. A faulty entry ends its line, but the ones before it stay.
    for (size_t i = 1; i < t.size(); i++) {
        const std::string_view s = t[i].text;
        const uint32_t column = t[i].column;
        // Tested before anything is stored, since out_.orders has room for exactly this many
        // places.
        if (orders_.size() == ORDER_ENTRIES)
            return fail(column, "the order list has 51 entries at most (positions 0-50)");
        uint8_t v = 0;
        const std::string word = lower(s);
        if (word == "end") {
            v = ORDER_END;
        } else if (word.starts_with("end:")) {
            const std::optional<uint8_t> b = hex_byte(s.substr(4));
            if (!b || *b < ORDER_FIRST_END)
                return fail(column, "'" + std::string(s) + "': an end mark's byte is B2-FF (end:B2 ... end:FF)");
            v = *b;
        } else if (s[0] == '>') {
            const std::optional<uint32_t> to = decimal(s.substr(1));
            // The bound is B2h - 80h - 1 = 49: ">49" becomes B1h, the last jump byte, and one more
            // would turn into an end mark.
            if (!to || *to > ORDER_FIRST_END - ORDER_JUMP - 1u)
                return fail(column, "'" + std::string(s) + "': a jump goes to a song position 0-49 (>0 ... >49)");
            v = static_cast<uint8_t>(ORDER_JUMP | *to);
        } else {
            const std::optional<uint32_t> p = decimal(s);
            // Only the byte's range is tested here, so 0 to 127 pass. The patterns may come later
            // in the sheet, so whether this one exists cannot be known yet.
            if (!p || *p >= ORDER_JUMP)
                return fail(column, "'" + std::string(s) + "' is not an order entry: a pattern number, '>N' (a "
                                    "jump to position N) or 'end'");
            v = static_cast<uint8_t>(*p);
        }
        out_.orders[orders_.size()] = {line_, column};
        orders_.push_back(v);
    }
    return true;
}

bool Reader::pattern(const std::vector<Token>& t)
{
    if (t.size() != 2) return fail(t[0].column, "a pattern begins with the line 'pattern N'");
    const std::optional<uint32_t> p = decimal(t[1].text);
    if (!p || *p >= MAX_PATTERNS)
        return fail(t[1].column, "'" + std::string(t[1].text) + "' is not a pattern number: a module holds at "
                                                                "most 50 patterns (0-49)");
    // A pattern that has been begun holds its full block of bytes, even with no rows, so an empty
    // vector means "not written".
    if (*p < patterns_.size() && !patterns_[*p].empty())
        return fail(t[1].column, "pattern " + std::to_string(*p) + " a second time (first on line " +
                                     std::to_string(out_.patterns[*p].line) + ")");
    // Patterns may come in any order. If 'pattern 3' comes first, the vectors grow to four and 0
    // to 2 stay empty; a later header can still fill them, and assemble writes zeros for those
    // that remain.
    if (*p >= patterns_.size()) {
        patterns_.resize(*p + 1);
        last_row_.resize(*p + 1, -1);
        out_.patterns.resize(*p + 1);
        out_.cells.resize(*p + 1);
    }
    // All zero means no note and no effect, so rows and cells that are left out need no further
    // work.
    patterns_[*p].assign(PATTERN_BYTES, 0);
    out_.patterns[*p] = {line_, t[0].column};
    current_ = static_cast<int>(*p);
    return true;
}

bool Reader::tail(const std::vector<Token>& t)
{
    if (out_.tail.line == 0) out_.tail = {line_, t[0].column};
    for (size_t i = 1; i < t.size(); i++) {
        std::string_view s = t[i].text;
        uint32_t count = 1;
        const size_t star = s.find('*');
        if (star != std::string_view::npos) {
            const std::optional<uint32_t> n = decimal(s.substr(0, star));
            if (!n || *n == 0 || *n >= PATTERN_BYTES)
                return fail(t[i].column, "'" + std::string(s) + "': a run is N*XX, N from 1 to 1151");
            count = *n;
            s = s.substr(star + 1);
        }
        const std::optional<uint8_t> v = hex_byte(s);
        if (!v) return fail(t[i].column, "'" + std::string(t[i].text) + "' is not a tail byte (XX, or N*XX for N of them)");
        // The module stores no pattern count; print_sheet works it out from the length. The total
        // must therefore stay below one pattern, over all tail lines together: after 1000 bytes a
        // run of 151 still fits, and one of 152 is refused.
        if (tail_.size() + count >= PATTERN_BYTES)
            return fail(t[i].column, "the tail reaches 1152 bytes: that many would be read as one more pattern");
        tail_.insert(tail_.end(), count, *v);
    }
    return true;
}

bool Reader::row(std::string_view content)
{
    const size_t bar = content.find('|');
    // line calls this only when the first word begins with a digit, so there is at least one token
    // before the bar and number[0] exists in the faults below.
    const std::vector<Token> number = tokens(content.substr(0, bar == std::string_view::npos ? content.size() : bar), 1);
    if (bar == std::string_view::npos || number.size() != 1)
        return fail(number[0].column, "a row is its number, then its cells between '|': 00 | C-4 .. | ... ..");
    const std::optional<uint32_t> r = decimal(number[0].text);
    if (!r || *r >= ROWS) return fail(number[0].column, "'" + std::string(number[0].text) + "' is not a row (0-63)");
    if (current_ < 0) return fail(number[0].column, "a row before any pattern: begin one with 'pattern N'");
    const int previous = last_row_[current_];
    if (static_cast<int>(*r) <= previous)
        return fail(number[0].column, "row " + std::to_string(*r) + (static_cast<int>(*r) == previous ? " a second time"
                                                                     : " after row " + std::to_string(previous)) +
                                          ": a pattern's rows go in order");
    // Stored before the cells are read, so a row with a faulty cell still counts for the order of
    // the rows after it.
    last_row_[current_] = static_cast<int>(*r);
    // The cells: between the bars; a bar at the end closes the last one.
    std::vector<std::pair<std::string_view, uint32_t>> cells;
    size_t start = bar + 1;
    while (true) {
        const size_t next = content.find('|', start);
        const size_t end = next == std::string_view::npos ? content.size() : next;
        // start counts from 0 and columns from 1, hence the + 1.
        cells.emplace_back(content.substr(start, end - start), static_cast<uint32_t>(start) + 1);
        if (next == std::string_view::npos) break;
        start = next + 1;
    }
    // "04 | off .. |" splits into two pieces, the second blank, and that one is dropped. This lets
    // a full row of nine cells end in a bar without counting as ten. A lone blank piece, as in "04
    // |", stays as one empty cell.
    if (cells.size() > 1 && tokens(cells.back().first, 0).empty()) cells.pop_back();
    if (cells.size() > CHANNELS)
        return fail(cells[CHANNELS].second, "a tenth cell: a row has 9 channels");
    // Cells are numbered through the pattern: row 4, channel 1 is 4 * 9 + 1 = 37. The first faulty
    // cell ends the row.
    for (uint32_t c = 0; c < cells.size(); c++)
        if (!cell(cells[c].first, cells[c].second, *r * CHANNELS + c)) return false;
    return true;
}

bool Reader::cell(std::string_view text, uint32_t column, uint32_t index)
{
    const std::vector<Token> t = tokens(text, column);
    std::vector<uint8_t>& pattern = patterns_[current_];
    if (t.empty()) return true;
    out_.cells[current_][index] = {line_, t[0].column};
    uint8_t note = NOTE_NONE, effect = 0;
    const std::string word = lower(t[0].text);
    if (t.size() > 2) return fail(t[2].column, "'" + std::string(t[2].text) + "': a cell is a note and an effect");
    if (word == "ins") {
        if (t.size() != 2) return fail(t[0].column, "'ins' names the instrument to load: ins NAME (or ins SLOT)");
        const std::optional<uint32_t> slot = decimal(t[1].text);
        if (slot) {
            if (*slot >= INSTRUMENTS)
                return fail(t[1].column, "instrument slot " + std::to_string(*slot) + " does not exist (0-127)");
            effect = static_cast<uint8_t>(*slot);
        } else {
            // The instrument's line may come later in the sheet, so the name is noted with its
            // place and the effect byte stays 0 until assemble puts the slot in.
            uses_.push_back({lower(t[1].text), static_cast<uint32_t>(current_), index, {line_, t[1].column}});
        }
        note = NOTE_INSTRUMENT;
    } else {
        if (word == "..." || word == "---") {
            note = NOTE_NONE;
        } else if (word == "off") {
            note = NOTE_KEY_OFF;
        } else if (word[0] == '$') {
            // The byte is taken as it is, with no range test, so that cell_text can write note
            // bytes that have no name and get them back unchanged.
            const std::optional<uint8_t> v = hex_byte(word.substr(1));
            if (!v) return fail(t[0].column, "'" + std::string(t[0].text) + "': a note byte is $XX, two hex digits");
            note = *v;
        } else {
            std::string error;
            // Gets the word as written, not the lower-case copy, so that the message quotes the
            // sheet's own spelling.
            const std::optional<uint8_t> n = note_byte(t[0].text, error);
            if (!n) return fail(t[0].column, error);
            note = *n;
        }
        if (t.size() == 2 && t[1].text != "..") {
            const std::optional<uint8_t> v = hex_byte(t[1].text);
            if (!v) return fail(t[1].column, "'" + std::string(t[1].text) +
                                                 "' is not an effect: two hex digits (F1, A4, 01), or '..' for none");
            effect = *v;
        }
    }
    // Two bytes per cell, the note first. They are stored only after both words have been read, so
    // a faulty cell leaves the pattern's bytes as they were.
    pattern[index * 2] = note;
    pattern[index * 2 + 1] = effect;
    return true;
}

void Reader::assemble()
{
    for (const NameUse& use : uses_) {
        // Both sides are in lower case, and the index of the match is the slot: a name found at
        // index 3 makes the effect byte 03h.
        const auto found = std::find(names_.begin(), names_.end(), use.name);
        if (found == names_.end()) {
            // The whole sheet has been read, so line_ stands at its end; moving it puts the fault
            // on the line that used the name.
            line_ = use.at.line;
            fail(use.at.column, "no instrument is called '" + use.name + "'");
            continue;
        }
        patterns_[use.pattern][use.cell * 2 + 1] = static_cast<uint8_t>(found - names_.begin());
    }
    // Unknown names are found only after all lines have been read, so their faults come last and
    // have to be sorted in. The stable sort keeps the faults of one line in the order they were
    // found.
    std::stable_sort(faults_.begin(), faults_.end(), [](const Fault& a, const Fault& b) { return a.at.line < b.at.line; });
    std::vector<uint8_t>& m = out_.module;
    // The parts go in the module's fixed order: instruments, order list, patterns, tail. Each must
    // have its full size, since whoever reads the module finds the next part by offset.
    m.clear();
    for (auto& ins : instruments_) {
        for (uint32_t b : LEVEL_BYTES) ins[b] = flip_ksl(ins[b]);
        m.insert(m.end(), ins.begin(), ins.end());
    }
    orders_.resize(ORDER_ENTRIES, ORDER_END);
    m.insert(m.end(), orders_.begin(), orders_.end());
    for (std::vector<uint8_t>& p : patterns_) {
        if (p.empty()) p.assign(PATTERN_BYTES, 0);
        m.insert(m.end(), p.begin(), p.end());
    }
    m.insert(m.end(), tail_.begin(), tail_.end());
}

// --- Writing -------------------------------------------------------------------

std::string order_entry(uint8_t v)
{
    // The tests run upwards through the ranges, and each form is one that Reader::order turns back
    // into the same byte: 05h is "5", 83h is ">3", B2h is "end:B2" and FFh is "end".
    if (v < ORDER_JUMP) return std::to_string(v);
    if (v < ORDER_FIRST_END) return ">" + std::to_string(v & HSC_ORDER_INDEX);
    if (v == ORDER_END) return "end";
    return "end:" + hex2(v);
}

std::string cell_text(uint8_t note, uint8_t effect, const std::array<std::string, INSTRUMENTS>& slot_names)
{
    if (note & NOTE_INSTRUMENT) {
        // Only the plain instrument byte with a slot that exists can be written as "ins". Other
        // bits in the note, or an effect byte of 80h or more, would be lost that way, so those
        // cells are written as two raw bytes.
        if (note == NOTE_INSTRUMENT && effect < INSTRUMENTS) return "ins " + slot_names[effect];
        return "$" + hex2(note) + " " + hex2(effect);
    }
    std::string n;
    if (note == NOTE_NONE) n = "...";
    else if (note == NOTE_KEY_OFF) n = "off";
    else if (note <= NOTE_HIGHEST) n = note_name(note);
    else n = "$" + hex2(note);
    // ".." and "00" both read back as 0, so the shorter look for "no effect" loses nothing.
    return n + " " + (effect == 0 ? std::string("..") : hex2(effect));
}

} // namespace

bool parse_sheet(std::string_view text, Sheet& out, std::vector<Fault>& faults)
{
    out = Sheet{};
    faults.clear();
    Reader(out, faults).run(text);
    // assemble builds the module even when there are faults, so it is emptied here and a caller
    // cannot take it for a good one. The places in out are kept.
    if (!faults.empty()) out.module.clear();
    return faults.empty();
}

bool print_sheet(std::span<const uint8_t> module, const PrintOptions& options, std::string& out, std::string& error)
{
    const std::vector<std::string>& names = options.names;
    // Has to come before the subtraction below, which is unsigned and would wrap round for a
    // shorter module.
    if (module.size() < PATTERN_OFFSET) {
        error = std::to_string(module.size()) + " bytes: shorter than the instruments and the order list (" +
                std::to_string(PATTERN_OFFSET) + " bytes)";
        return false;
    }
    // The division rounds down, and what is left over, always less than one pattern, is written as
    // the tail.
    const size_t patterns = (module.size() - PATTERN_OFFSET) / PATTERN_BYTES;
    if (patterns > MAX_PATTERNS) {
        error = std::to_string(module.size()) + " bytes: more than 50 patterns";
        return false;
    }
    if (names.size() > INSTRUMENTS) {
        error = "more names than the 128 instrument slots";
        return false;
    }
    std::array<std::string, INSTRUMENTS> given{};
    for (size_t s = 0; s < names.size(); s++) {
        if (names[s].empty()) continue;
        if (!valid_name(names[s])) {
            error = "'" + names[s] + "' is not an instrument name: a letter, then letters, digits, '_' or '-', "
                    "at most 16 in all";
            return false;
        }
        given[s] = lower(names[s]);
    }
    // Each instrument that has a line gets a name; an all-zero slot is
    // named by its number where a cell loads it.
    std::array<bool, INSTRUMENTS> defined{};
    std::array<std::string, INSTRUMENTS> slot_names;
    size_t name_width = 0;
    for (uint32_t s = 0; s < INSTRUMENTS; s++) {
        const auto bytes = module.subspan(s * INSTRUMENT_BYTES, INSTRUMENT_BYTES);
        defined[s] = std::any_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0; });
        // Slot 5 becomes "5" when all its bytes are zero, "i5" when it has data but no given name.
        // The number works without an 'instrument' line, because Reader::cell takes "ins 5" as a
        // slot. A name given to an all-zero slot is not used.
        slot_names[s] = !defined[s] ? std::to_string(s) : !given[s].empty() ? given[s] : "i" + std::to_string(s);
        if (defined[s]) name_width = std::max(name_width, slot_names[s].size());
    }
    // Given names can clash with each other or with a made-up one, for example when slot 2 is
    // called "i5" and slot 5 has no name. The sheet would then be refused by Reader::instrument.
    // Slots that get no line are left out of the test.
    for (uint32_t s = 0; s < INSTRUMENTS; s++)
        for (uint32_t t = 0; t < s; t++)
            if (defined[s] && defined[t] && slot_names[s] == slot_names[t]) {
                error = "two instruments named '" + slot_names[s] + "' (slots " + std::to_string(t) + " and " +
                        std::to_string(s) + ")";
                return false;
            }

    // out is first changed here, after every check, so a call that returns false leaves it as it
    // was.
    out = "hsc sheet 1\n";
    if (!options.title.empty()) out += "# " + options.title + "\n";
    out += "# The format: docs/your-own-music.md. Channel N starts with instrument slot N.\n\n";

    // Two comment lines over the instruments' bytes: the registers, and
    // which operator.
    const std::string indent(16 + name_width - 11, ' ');
    out += "# slot name" + indent + " 20h   40h   60h   80h   C0 E0h   fine\n";
    out += "#          " + indent + " c  m  c  m  c  m  c  m     c  m   (c carrier, m modulator)\n";
    for (uint32_t s = 0; s < INSTRUMENTS; s++) {
        if (!defined[s]) continue;
        std::string l = "instrument " + std::to_string(s) + std::string(s < 10 ? 3 : s < 100 ? 2 : 1, ' ') +
                        slot_names[s] + std::string(name_width - slot_names[s].size(), ' ') + " ";
        for (uint32_t b = 0; b < INSTRUMENT_BYTES; b++) {
            uint8_t v = module[s * INSTRUMENT_BYTES + b];
            if (std::find(std::begin(LEVEL_BYTES), std::end(LEVEL_BYTES), b) != std::end(LEVEL_BYTES))
                v = flip_ksl(v);
            l += " " + hex2(v);
        }
        out += l + "\n";
    }

    // The order list up to its last entry that is not an end mark FFh,
    // and one end mark after it (the default of every entry left out).
    const auto orders = module.subspan(ORDER_OFFSET, ORDER_ENTRIES);
    int last = -1;
    for (int i = 0; i < static_cast<int>(ORDER_ENTRIES); i++)
        if (orders[i] != ORDER_END) last = i;
    // With the last such entry at position 2, four are written: three and an end mark. A list of
    // end marks alone gives last = -1 and one "end". If position 50 is in use, the minimum stops
    // at 51 and no end mark is added.
    const uint32_t written = std::min<uint32_t>(static_cast<uint32_t>(last + 2), ORDER_ENTRIES);
    out += "\n";
    for (uint32_t i = 0; i < written; i += ORDERS_PER_LINE) {
        out += "order";
        for (uint32_t j = i; j < std::min(written, i + ORDERS_PER_LINE); j++) out += " " + order_entry(orders[j]);
        out += "\n";
    }

    // Each channel's column as wide as its widest cell.
    std::array<size_t, CHANNELS> width{};
    // "... .." and "C-4 F1" are six characters wide; only "ins" with a longer name needs more. The
    // widths are taken over all patterns, so the columns line up through the whole sheet.
    width.fill(6);
    for (size_t p = 0; p < patterns; p++)
        for (uint32_t c = 0; c < CELLS; c++) {
            const size_t at = PATTERN_OFFSET + p * PATTERN_BYTES + c * 2;
            width[c % CHANNELS] = std::max(width[c % CHANNELS], cell_text(module[at], module[at + 1], slot_names).size());
        }
    for (size_t p = 0; p < patterns; p++) {
        const auto bytes = module.subspan(PATTERN_OFFSET + p * PATTERN_BYTES, PATTERN_BYTES);
        out += "\npattern " + std::to_string(p) + "\n";
        int last_row = -1;
        for (uint32_t i = 0; i < PATTERN_BYTES; i++)
            if (bytes[i] != 0) last_row = static_cast<int>(i / 2 / CHANNELS);
        // An all-zero pattern is its header line alone. The header is still needed: without it,
        // empty patterns at the end of the module would be missing when the sheet is read back.
        if (last_row < 0) continue;
        std::string heading = "# ";
        for (uint32_t c = 0; c < CHANNELS; c++) {
            const std::string h = std::to_string(c);
            heading += " | " + h + (c + 1 < CHANNELS ? std::string(width[c] - h.size(), ' ') : "");
        }
        out += heading + "\n";
        for (uint32_t r = 0; r <= static_cast<uint32_t>(last_row); r++) {
            // The test for bar_rows > 0 lets 0 mean "no blank lines" and keeps the remainder from
            // dividing by zero.
            if (r > 0 && options.bar_rows > 0 && r % options.bar_rows == 0) out += "\n";
            std::string l = (r < 10 ? "0" : "") + std::to_string(r);
            for (uint32_t c = 0; c < CHANNELS; c++) {
                const uint32_t i = (r * CHANNELS + c) * 2;
                const std::string text = cell_text(bytes[i], bytes[i + 1], slot_names);
                // The last column is not padded, so lines do not end in blanks.
                l += " | " + text + (c + 1 < CHANNELS ? std::string(width[c] - text.size(), ' ') : "");
            }
            out += l + "\n";
        }
    }

    const auto tail = module.subspan(PATTERN_OFFSET + patterns * PATTERN_BYTES);
    if (!tail.empty()) {
        out += "\n# the bytes after the last pattern\n";
        std::vector<std::string> items;
        for (size_t i = 0; i < tail.size();) {
            size_t j = i;
            while (j < tail.size() && tail[j] == tail[i]) j++;
            // Four zeros become "4*00", while two equal bytes are written out one by one. The
            // whole tail is shorter than a pattern, so a run stays within the 1151 that
            // Reader::tail accepts.
            if (j - i >= TAIL_RUN) {
                items.push_back(std::to_string(j - i) + "*" + hex2(tail[i]));
            } else {
                for (size_t k = i; k < j; k++) items.push_back(hex2(tail[k]));
            }
            i = j;
        }
        // Lines break only between items, and Reader::tail joins the lines again in order.
        for (size_t i = 0; i < items.size(); i += TAIL_ITEMS_PER_LINE) {
            out += "tail";
            for (size_t j = i; j < std::min(items.size(), i + TAIL_ITEMS_PER_LINE); j++) out += " " + items[j];
            out += "\n";
        }
    }
    return true;
}

bool read_file(const std::string& path, size_t max_bytes, std::string_view what_it_is, std::string& bytes,
               std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open it (" + std::strerror(errno) + ")";
        return false;
    }
    // One byte more than allowed is asked for, so a file that is too long shows itself without its
    // size being known: with a limit of 10, getting 11 bytes means too long.
    bytes.assign(max_bytes + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A file shorter than the buffer sets the stream's end and fail bits, which is the normal case
    // here, so only bad() counts as a read error.
    if (in.bad()) {
        error = path + ": cannot read it";
        return false;
    }
    bytes.resize(static_cast<size_t>(in.gcount()));
    if (bytes.size() > max_bytes) {
        error = path + ": longer than " + std::to_string(max_bytes) + " bytes: too long for " + std::string(what_it_is);
        return false;
    }
    return true;
}

std::string fault_text(std::string_view file_name, const Fault& fault)
{
    std::string s(file_name);
    // The column is looked at only when there is a line, which gives "tune.txt:12:7: message",
    // "tune.txt:12: message" or "tune.txt: message".
    if (fault.at.line != 0) {
        s += ":" + std::to_string(fault.at.line);
        if (fault.at.column != 0) s += ":" + std::to_string(fault.at.column);
    }
    return s + ": " + fault.message;
}

} // namespace sheet
