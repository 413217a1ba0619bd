#include "pc/trace.h"

#include <cstdio>

namespace pc {

void Trace::record(const TraceRecord& r)
{
    kept_last_ = keep;
    if (keep) records_.push_back(r);
    if (text_out) {
        flush();
        pending_ = r;
        text_pending_ = true;
    }
}

void Trace::record_read_again(const TraceRecord& r)
{
    const bool kept = !keep || (kept_last_ && !records_.empty() && joins(records_.back(), r));
    const bool text = !text_out || (text_pending_ && joins(pending_, r));
    if (!kept || !text) {
        record(r);
        return;
    }
    if (keep) ++records_.back().again;
    if (text_out) ++pending_.again;
}

void Trace::flush()
{
    if (!text_pending_) return;
    text_pending_ = false;
    if (!text_out) return;
    std::string line = format(pending_);
    line += '\n';
    text_out(line.data(), line.size());
}

std::string Trace::format(const TraceRecord& r)
{
    // One line a record: time, what, where, which way, value.
    struct Style {
        const char* what;
        const char* address_format;
        const char* arrow;
        const char* value_format;
    };
    static constexpr Style STYLES[] = {
        {"in  ", "%04Xh", "->", "%02Xh"}, // port_in8
        {"out ", "%04Xh", "<-", "%02Xh"}, // port_out8
        {"outw", "%04Xh", "<-", "%04Xh"}, // port_out16
        {"rd  ", "%05Xh", "->", "%02Xh"}, // mem_read8
        {"wr  ", "%05Xh", "<-", "%02Xh"}, // mem_write8
        {"wrw ", "%05Xh", "<-", "%04Xh"}, // mem_write16
        {"int ", "%02Xh", " AX=", "%04Xh"}, // interrupt
    };
    const Style& st = STYLES[static_cast<int>(r.kind)];
    const double us = static_cast<double>(r.time) / static_cast<double>(TICKS_PER_MICROSECOND);
    char time_text[32], address_text[16], value_text[16];
    std::snprintf(time_text, sizeof time_text, "%14.3f us", us);
    std::snprintf(address_text, sizeof address_text, st.address_format, r.address);
    std::snprintf(value_text, sizeof value_text, st.value_format, r.value);
    std::string line = std::string(time_text) + "  " + st.what + " " + address_text + " " + st.arrow +
                       (r.kind == TraceKind::interrupt ? "" : " ") + value_text;
    if (r.again > 0) line += "  x" + std::to_string(r.again + 1); // the reads in all, one bus cycle apart
    return line;
}

} // namespace pc
