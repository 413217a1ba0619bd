#include "pc/trace.h"

#include <cinttypes>

namespace pc {

void Trace::record(const TraceRecord& r)
{
    if (keep) records_.push_back(r);
    if (text_out) {
        std::string line = format(r);
        std::fputs(line.c_str(), text_out);
        std::fputc('\n', text_out);
    }
}

std::string Trace::format(const TraceRecord& r)
{
    char buf[96];
    const double us = static_cast<double>(r.time) / static_cast<double>(TICKS_PER_MICROSECOND);
    switch (r.kind) {
    case TraceKind::port_in8:
        std::snprintf(buf, sizeof buf, "%14.3f us  in   %04Xh -> %02Xh", us, r.address, r.value);
        break;
    case TraceKind::port_out8:
        std::snprintf(buf, sizeof buf, "%14.3f us  out  %04Xh <- %02Xh", us, r.address, r.value);
        break;
    case TraceKind::port_out16:
        std::snprintf(buf, sizeof buf, "%14.3f us  outw %04Xh <- %04Xh", us, r.address, r.value);
        break;
    case TraceKind::mem_read8:
        std::snprintf(buf, sizeof buf, "%14.3f us  rd   %05Xh -> %02Xh", us, r.address, r.value);
        break;
    case TraceKind::mem_write8:
        std::snprintf(buf, sizeof buf, "%14.3f us  wr   %05Xh <- %02Xh", us, r.address, r.value);
        break;
    case TraceKind::mem_write16:
        std::snprintf(buf, sizeof buf, "%14.3f us  wrw  %05Xh <- %04Xh", us, r.address, r.value);
        break;
    case TraceKind::interrupt:
        std::snprintf(buf, sizeof buf, "%14.3f us  int  %02Xh  AX=%04Xh", us, r.address, r.value);
        break;
    }
    return buf;
}

} // namespace pc
