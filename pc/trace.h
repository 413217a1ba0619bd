// trace.h - the opt-in bus trace.
//
// Every port access (and, when asked, every video memory access) with its
// virtual time, plus the software interrupts the program raises. Tests read
// the records to check exact register sequences; the runner's --trace-io
// writes them as text for a user debugging a tweaked-mode routine. A 16-bit
// OUT is one record (the bus then performs it as two byte writes to port
// and port + 1, which are not recorded again); so is a 16-bit store.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/text_out.h"

namespace pc {

enum class TraceKind : uint8_t {
    port_in8,
    port_out8,
    port_out16,
    mem_read8,
    mem_write8,
    mem_write16,
    interrupt, // address = vector number, value = AX on entry
};

struct TraceRecord {
    ticks_t time;
    TraceKind kind;
    uint32_t address; // port number, 20-bit linear address or vector
    uint16_t value;

    bool operator==(const TraceRecord&) const = default;
};

class Trace {
public:
    // What is recorded. Off by default: an untraced machine pays one branch
    // per access.
    bool ports = false;
    bool video_memory = false;
    bool interrupts = false;

    // Records are kept in memory (for tests) and/or written as text lines.
    bool keep = true;
    TextOut text_out;

    bool any() const { return ports || video_memory || interrupts; }
    void record(const TraceRecord& r);
    const std::vector<TraceRecord>& records() const { return records_; }
    void clear() { records_.clear(); }

    static std::string format(const TraceRecord& r);

private:
    std::vector<TraceRecord> records_;
};

} // namespace pc
