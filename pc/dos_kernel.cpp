#include "pc/dos_kernel.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "pc/cp437.h"
#include "hw.h"
#include "pc/keyboard.h"
#include "pc/bus.h"
#include "pc/interrupts.h"
#include "pc/machine_config.h"
#include "pc/program.h"
#include "pc/scheduler.h"
#include "pc/vga/adapter.h"
#include "pc/video_bios.h"

namespace pc {

namespace {

// A memory control block, the paragraph before each block:
//   +0  byte  'M' (more follow) or 'Z' (last)
//   +1  word  owner: 0 = free, else the owning process (one program here)
//   +3  word  size in paragraphs, not counting the header
constexpr uint8_t MCB_MORE = 'M';
constexpr uint8_t MCB_LAST = 'Z';
constexpr uint16_t MCB_FREE = 0;
constexpr uint16_t MCB_PROGRAM = 0x0100;

constexpr uint8_t DOS_ERROR_NO_MEMORY = 8;
constexpr uint8_t DOS_ERROR_BAD_BLOCK = 9;
constexpr uint8_t DOS_ERROR_BAD_HANDLE = 6;

constexpr uint8_t CHAR_BEL = 0x07;
constexpr uint8_t CHAR_BS = 0x08;
constexpr uint8_t CHAR_TAB = 0x09;
constexpr uint8_t CHAR_LF = 0x0A;
constexpr uint8_t CHAR_CR = 0x0D;
constexpr uint8_t TELETYPE_COLOUR = 0x07;
constexpr size_t TEXT_COLUMNS = 80; // the power-on screen: 80 x 25
constexpr size_t TEXT_ROWS = 25;

struct Mcb {
    uint8_t* p;
    uint8_t kind() const { return p[0]; }
    uint16_t owner() const { return static_cast<uint16_t>(p[1] | p[2] << 8); }
    uint16_t size() const { return static_cast<uint16_t>(p[3] | p[4] << 8); }
    void set(uint8_t kind, uint16_t owner, uint16_t size)
    {
        p[0] = kind;
        p[1] = lo(owner);
        p[2] = hi(owner);
        p[3] = lo(size);
        p[4] = hi(size);
    }
};

constexpr char32_t UNICODE_REPLACEMENT = U'?';

// The Unicode characters of UTF-8 text; a malformed sequence gives one
// replacement character per byte.
std::u32string decode_utf8(std::string_view text)
{
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<uint8_t>(text[i]);
        int length = b < 0x80 ? 1 : (b >> 5) == 0x06 ? 2 : (b >> 4) == 0x0E ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        char32_t u = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
        bool ok = length != 0 && i + static_cast<size_t>(length) <= text.size();
        for (int k = 1; ok && k < length; ++k) {
            const auto c = static_cast<uint8_t>(text[i + static_cast<size_t>(k)]);
            ok = (c >> 6) == 0x02;
            u = u << 6 | (c & 0x3F);
        }
        if (!ok) {
            out.push_back(UNICODE_REPLACEMENT);
            ++i;
            continue;
        }
        out.push_back(u);
        i += static_cast<size_t>(length);
    }
    return out;
}

void set_carry(regs16& r, bool on)
{
    r.flags = static_cast<uint16_t>(on ? (r.flags | FLAG_CARRY) : (r.flags & ~FLAG_CARRY));
}

} // namespace

Dos::Dos(Bus& bus, Scheduler& scheduler, Interrupts& interrupts, Keyboard& keyboard, VideoBios& video_bios,
         Vga& vga, const MachineConfig& config)
    : bus_(bus), scheduler_(scheduler), interrupts_(interrupts), keyboard_(keyboard), video_bios_(video_bios),
      vga_(vga), config_(config)
{
    Mcb first{bus_.ram() + (static_cast<uint32_t>(HEAP_FIRST_SEGMENT - 1) << 4)};
    first.set(MCB_LAST, MCB_FREE, static_cast<uint16_t>(HEAP_END_SEGMENT - HEAP_FIRST_SEGMENT));
    interrupts_.set_builtin(INT_DOS, [this](regs16& r) { service(r); });
}

// ---------------------------------------------------------------------------
// Far heap
// ---------------------------------------------------------------------------

uint16_t Dos::allocate(uint16_t paragraphs, uint16_t& largest)
{
    uint8_t* ram = bus_.ram();
    largest = 0;
    uint32_t seg = HEAP_FIRST_SEGMENT - 1;
    while (seg < HEAP_END_SEGMENT) {
        Mcb m{ram + (seg << 4)};
        if (m.kind() != MCB_MORE && m.kind() != MCB_LAST) return 0;
        if (m.owner() == MCB_FREE) {
            // Join the free blocks that follow before measuring.
            while (m.kind() == MCB_MORE) {
                Mcb next{ram + ((seg + 1 + m.size()) << 4)};
                if (next.owner() != MCB_FREE || (next.kind() != MCB_MORE && next.kind() != MCB_LAST)) break;
                m.set(next.kind(), MCB_FREE, static_cast<uint16_t>(m.size() + 1 + next.size()));
            }
            if (m.size() >= paragraphs) {
                if (m.size() > paragraphs) { // split off the rest
                    Mcb rest{ram + ((seg + 1 + paragraphs) << 4)};
                    rest.set(m.kind(), MCB_FREE, static_cast<uint16_t>(m.size() - paragraphs - 1));
                    m.set(MCB_MORE, MCB_PROGRAM, paragraphs);
                } else {
                    m.set(m.kind(), MCB_PROGRAM, paragraphs);
                }
                return static_cast<uint16_t>(seg + 1);
            }
            largest = std::max(largest, m.size());
        }
        if (m.kind() == MCB_LAST) break;
        seg += 1u + m.size();
    }
    return 0;
}

bool Dos::release(uint16_t segment)
{
    uint8_t* ram = bus_.ram();
    uint32_t seg = HEAP_FIRST_SEGMENT - 1;
    while (seg < HEAP_END_SEGMENT) {
        Mcb m{ram + (seg << 4)};
        if (m.kind() != MCB_MORE && m.kind() != MCB_LAST) return false;
        if (seg + 1 == segment) {
            if (m.owner() == MCB_FREE) return false;
            m.set(m.kind(), MCB_FREE, m.size());
            return true;
        }
        if (m.kind() == MCB_LAST) break;
        seg += 1u + m.size();
    }
    return false;
}

uint32_t Dos::free_paragraphs() const
{
    const uint8_t* ram = bus_.ram();
    uint32_t total = 0;
    uint32_t seg = HEAP_FIRST_SEGMENT - 1;
    while (seg < HEAP_END_SEGMENT) {
        const uint8_t* p = ram + (seg << 4);
        const uint16_t size = static_cast<uint16_t>(p[3] | p[4] << 8);
        if ((p[1] | p[2]) == 0) total += size;
        if (p[0] != MCB_MORE) break;
        seg += 1u + size;
    }
    return total;
}

// ---------------------------------------------------------------------------
// Standard output
// ---------------------------------------------------------------------------

void Dos::write_stdout(const uint8_t* bytes, size_t count)
{
    const MachineConfig& cfg = config_;
    stdout_bytes_.append(reinterpret_cast<const char*>(bytes), count);
    if (!cfg.stdout_is_console) {
        if (!cfg.stdout_file) return;
        if (cfg.raw_stdout) {
            cfg.stdout_file(reinterpret_cast<const char*>(bytes), count);
        } else {
            std::string out;
            for (size_t i = 0; i < count; ++i) {
                const uint8_t c = bytes[i];
                if (c == CHAR_CR) continue; // CR LF line ends become LF
                if (c == CHAR_LF || c == CHAR_TAB) out += static_cast<char>(c);
                else out += cp437_to_utf8(c);
            }
            cfg.stdout_file(out.data(), out.size());
        }
        return;
    }
    // The console device: through the BIOS teletype onto the text screen
    // (a graphics mode's screen is not drawn on), and echoed to the host
    // (the program's bytes as they are with raw_stdout).
    const bool text = vga_.text_mode();
    std::string echo;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t c = bytes[i];
        if (text) {
            if (c == CHAR_TAB) {
                regs16 r;
                r.ax = hilo(0x03, 0);
                r.bx = 0;
                video_bios_.service(r);
                const int column = lo(r.dx);
                for (int k = column; k < ((column / 8) + 1) * 8; ++k) video_bios_.teletype(' ', TELETYPE_COLOUR);
            } else {
                video_bios_.teletype(c, TELETYPE_COLOUR);
            }
        }
        if (c == CHAR_CR || c == CHAR_LF || c == CHAR_BS || c == CHAR_TAB) echo += static_cast<char>(c);
        else if (c != CHAR_BEL) echo += cp437_to_utf8(c);
    }
    if (!cfg.console_out) return;
    if (cfg.raw_stdout) cfg.console_out(reinterpret_cast<const char*>(bytes), count);
    else cfg.console_out(echo.data(), echo.size());
}

// ---------------------------------------------------------------------------
// Console input
// ---------------------------------------------------------------------------

int Dos::read_char()
{
    if (pending_scan_ >= 0) {
        const int scan = pending_scan_;
        pending_scan_ = -1;
        return scan;
    }
    regs16 r;
    r.ax = hilo(0x00, 0);
    keyboard_.service(r);
    if (lo(r.ax) == 0 && hi(r.ax) != 0) pending_scan_ = hi(r.ax);
    return lo(r.ax);
}

// ---------------------------------------------------------------------------
// INT 21h
// ---------------------------------------------------------------------------

void Dos::service(regs16& r)
{
    uint8_t* ram = bus_.ram();
    const auto linear = [](uint16_t seg, uint16_t off) { return far_linear(mk_far(seg, off)); };
    switch (hi(r.ax)) {
    case 0x02: { // character output
        const uint8_t c = lo(r.dx);
        write_stdout(&c, 1);
        set_lo(r.ax, c);
        break;
    }
    case 0x06: // direct console I/O: DL = FFh input (ZF = 1 when none), else output
        if (lo(r.dx) == 0xFF) {
            uint16_t word = 0;
            if (pending_scan_ >= 0 || keyboard_.peek(word, false)) {
                set_lo(r.ax, static_cast<uint8_t>(read_char()));
                r.flags = static_cast<uint16_t>(r.flags & ~FLAG_ZERO);
            } else {
                set_lo(r.ax, 0);
                r.flags = static_cast<uint16_t>(r.flags | FLAG_ZERO);
            }
        } else {
            const uint8_t c = lo(r.dx);
            write_stdout(&c, 1);
        }
        break;
    case 0x07:
    case 0x08: {
        set_lo(r.ax, static_cast<uint8_t>(read_char()));
        break;
    }
    case 0x09: { // '$'-terminated string at DS:DX
        std::string s;
        for (uint16_t i = 0; i < 0xFFFF; ++i) {
            const uint8_t c = ram[linear(r.ds, static_cast<uint16_t>(r.dx + i))];
            if (c == '$') break;
            s += static_cast<char>(c);
        }
        write_stdout(reinterpret_cast<const uint8_t*>(s.data()), s.size());
        set_lo(r.ax, '$');
        break;
    }
    case 0x0B: { // input status
        uint16_t word = 0;
        const bool waiting = pending_scan_ >= 0 || keyboard_.peek(word, false);
        set_lo(r.ax, waiting ? 0xFF : 0x00);
        if (!waiting) scheduler_.charge(IO_ACCESS_TICKS * 4);
        break;
    }
    case 0x25: // set vector AL to DS:DX
        interrupts_.set_vector(lo(r.ax), mk_far(r.ds, r.dx));
        break;
    case 0x30: // version 5.0
        r.ax = 0x0005;
        r.bx = 0;
        r.cx = 0;
        break;
    case 0x35: { // get vector AL into ES:BX
        const far_ptr v = interrupts_.vector(lo(r.ax));
        r.es = v.seg;
        r.bx = v.off;
        break;
    }
    case 0x40: { // write to handle
        if (r.bx != 1 && r.bx != 2) {
            r.ax = DOS_ERROR_BAD_HANDLE;
            set_carry(r, true);
            break;
        }
        std::string bytes(r.cx, '\0');
        for (uint16_t i = 0; i < r.cx; ++i)
            bytes[i] = static_cast<char>(ram[linear(r.ds, static_cast<uint16_t>(r.dx + i))]);
        write_stdout(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        r.ax = r.cx;
        set_carry(r, false);
        break;
    }
    case 0x48: { // allocate BX paragraphs
        uint16_t largest = 0;
        const uint16_t seg = allocate(r.bx, largest);
        if (seg == 0) {
            r.ax = DOS_ERROR_NO_MEMORY;
            r.bx = largest;
            set_carry(r, true);
        } else {
            r.ax = seg;
            set_carry(r, false);
        }
        break;
    }
    case 0x49: // free the block at ES
        if (release(r.es)) {
            set_carry(r, false);
        } else {
            r.ax = DOS_ERROR_BAD_BLOCK;
            set_carry(r, true);
        }
        break;
    case 0x4C:
        throw ProgramExit{lo(r.ax)};
    default:
        set_carry(r, true);
        break;
    }
}

// ---------------------------------------------------------------------------
// The command interpreter's screen
// ---------------------------------------------------------------------------

void Dos::show_prompt(std::string_view text)
{
    if (!vga_.text_mode()) return;
    // The lines as they end up on the screen: wrapped at the last column,
    // the last TEXT_ROWS of them kept (the earlier ones scrolled away).
    std::vector<std::u32string> lines(1);
    for (char32_t u : decode_utf8(text)) {
        if (u == U'\r') continue;
        if (u == U'\n' || lines.back().size() == TEXT_COLUMNS) lines.emplace_back();
        if (u != U'\n') lines.back().push_back(u);
    }
    if (lines.size() > TEXT_ROWS) lines.erase(lines.begin(), lines.end() - TEXT_ROWS);

    // The character bytes straight into video memory (odd/even addressing
    // puts them in plane 0); the attributes stay as the mode set left them.
    uint8_t* bda = bus_.ram() + (static_cast<uint32_t>(BDA_SEGMENT) << 4);
    const uint16_t page_start = static_cast<uint16_t>(bda[BDA_PAGE_START] | bda[BDA_PAGE_START + 1] << 8);
    const uint32_t base = (static_cast<uint32_t>(VGA_TEXT_SEGMENT) << 4) + page_start;
    for (size_t row = 0; row < lines.size(); ++row)
        for (size_t column = 0; column < lines[row].size(); ++column) {
            const int c = unicode_to_cp437(lines[row][column]);
            const auto cell = static_cast<uint32_t>((row * TEXT_COLUMNS + column) * 2);
            vga_.mem_write(base + cell, static_cast<uint8_t>(c < 0 ? '?' : c));
        }

    // The cursor after the text: in the data area and in the CRT
    // controller, whose index register is given back as it was.
    uint8_t row = static_cast<uint8_t>(lines.size() - 1);
    uint8_t column = static_cast<uint8_t>(lines.back().size());
    if (column == TEXT_COLUMNS) {
        column = 0;
        row = static_cast<uint8_t>(row + 1);
    }
    if (row == TEXT_ROWS) row = TEXT_ROWS - 1; // the last line full: the BIOS would scroll; keep the cursor on it
    uint8_t* cursor = bda + BDA_CURSOR_POS;
    cursor[0] = column;
    cursor[1] = row;
    const auto cell = static_cast<uint16_t>(page_start / 2 + row * TEXT_COLUMNS + column);
    const PortHandler& crtc_index = bus_.port_handler(CRTC_INDEX);
    const PortHandler& crtc_data = bus_.port_handler(CRTC_DATA);
    const uint8_t saved_index = crtc_index.read(crtc_index.device, CRTC_INDEX);
    crtc_index.write(crtc_index.device, CRTC_INDEX, CRTC_CURSOR_LOCATION_HIGH);
    crtc_data.write(crtc_data.device, CRTC_DATA, hi(cell));
    crtc_index.write(crtc_index.device, CRTC_INDEX, CRTC_CURSOR_LOCATION_LOW);
    crtc_data.write(crtc_data.device, CRTC_DATA, lo(cell));
    crtc_index.write(crtc_index.device, CRTC_INDEX, saved_index);
}

} // namespace pc
