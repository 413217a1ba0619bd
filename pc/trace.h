// trace.h - the opt-in bus trace.
//
// Every port access (and, when asked, every video memory access) with its
// virtual time, plus the software interrupts the program raises. Tests read
// the records to check exact register sequences; the runner's --trace-io
// writes them as text for a user debugging a tweaked-mode routine. A 16-bit
// OUT is one record (the bus then performs it as two byte writes to port
// and port + 1, which are not recorded again); so is a 16-bit store. A
// polling loop's reads (the same port read again and again, one bus cycle
// apart, each giving the same value, nothing else between) are one record
// with the count of the reads that followed the first: a frame's wait for
// the retrace is one line, not thirty thousand.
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
    // port_in8: reads of the same port that directly followed, one bus
    // cycle apart, with the same value.
    uint32_t again = 0;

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
    // The port read of the record made last, once more (see above): it
    // counts there; any other record in between makes it a record of its
    // own.
    void record_read_again(const TraceRecord& r);
    // Writes out the text of the last record (held back while reads may
    // join it).
    void flush();
    const std::vector<TraceRecord>& records() const { return records_; }
    void clear() { records_.clear(); }

    static std::string format(const TraceRecord& r);

private:
    static bool joins(const TraceRecord& last, const TraceRecord& r)
    {
        return last.kind == TraceKind::port_in8 && r.kind == TraceKind::port_in8 && last.address == r.address &&
               last.value == r.value;
    }
    std::vector<TraceRecord> records_;
    bool kept_last_ = false; // records_.back() is the record made last
    bool text_pending_ = false;
    TraceRecord pending_{};
};

} // namespace pc
