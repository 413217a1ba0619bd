/*
 * Turns timed register writes into VGM commands collected in pending_, which flush appends to the
 * file. open reserves a zeroed header; finish ends the stream, adds the tag and seeks back to the
 * header, whose offsets and sample total are known only then. samples_ carries the position in
 * time from one write to the next, and failed_ keeps a flush error until finish reports it.
 */
#include "host/vgm_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace host {

namespace {

constexpr uint32_t VGM_VERSION = 0x151;
constexpr size_t HEADER_BYTES = 0x80;
constexpr size_t OFFSET_EOF = 0x04, OFFSET_VERSION = 0x08, OFFSET_GD3 = 0x14, OFFSET_TOTAL_SAMPLES = 0x18,
                 OFFSET_DATA = 0x34, OFFSET_YM3812_CLOCK = 0x50;
constexpr uint32_t GD3_VERSION = 0x100;
constexpr int GD3_STRINGS = 11; // track, track (jp), game, game (jp), system, system (jp),
                                // author, author (jp), date, converter, notes

constexpr uint8_t CMD_YM3812_WRITE = 0x5A;
constexpr uint8_t CMD_WAIT = 0x61;       // + 16-bit sample count
constexpr uint8_t CMD_WAIT_SHORT = 0x70; // + (n - 1), n = 1..16
constexpr uint8_t CMD_END = 0x66;
constexpr uint64_t WAIT_MAX = 0xFFFF;
constexpr uint64_t WAIT_SHORT_MAX = 16;
constexpr size_t FLUSH_BYTES = 4096;

// Lowest byte first, over bytes that must already exist in b: 0x151 is stored as 51 01 00 00.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void append32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Each ASCII byte becomes a 16-bit unit with a zero high byte, and a zero unit ends the string, so
// an empty one still takes two bytes.
void append_utf16(std::vector<uint8_t>& b, const std::string& ascii)
{
    for (char c : ascii) {
        b.push_back(static_cast<uint8_t>(c));
        b.push_back(0);
    }
    b.push_back(0);
    b.push_back(0);
}

} // namespace

VgmWriter::~VgmWriter()
{
    if (file_) std::fclose(file_);
}

bool VgmWriter::open(const std::string& path, const std::string& title, std::string& error)
{
    path_ = path;
    title_ = title;
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    // The header is filled in at finish.
    pending_.assign(HEADER_BYTES, 0);
    if (!flush()) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool VgmWriter::flush()
{
    if (!file_ || failed_) return false;
    // Cleared so that an error left by some earlier call is not taken for this one's; EIO stands
    // in when fwrite sets none.
    errno = 0;
    if (!pending_.empty() && std::fwrite(pending_.data(), 1, pending_.size(), file_) != pending_.size()) {
        failed_ = true;
        error_code_ = errno ? errno : EIO;
    }
    pending_.clear();
    return !failed_;
}

void VgmWriter::wait_until(pc::ticks_t t)
{
    // Worked out from the absolute tick, not from the gap since the last write, so the rounding of
    // one wait is not added to the next.
    const uint64_t target = static_cast<uint64_t>(static_cast<pc::wide_t>(t) * VGM_SAMPLE_HZ / pc::MASTER_HZ);
    // A time that falls on the current sample adds no wait, so several writes can share one
    // sample.
    while (samples_ < target) {
        // A longer gap takes several commands: 70,000 samples become a wait of 65,535 and one of
        // 4,465 (61 71 11).
        const uint64_t n = std::min(target - samples_, WAIT_MAX);
        if (n <= WAIT_SHORT_MAX) {
            pending_.push_back(static_cast<uint8_t>(CMD_WAIT_SHORT + n - 1));
        } else {
            pending_.push_back(CMD_WAIT);
            pending_.push_back(static_cast<uint8_t>(n));
            pending_.push_back(static_cast<uint8_t>(n >> 8));
        }
        samples_ += n;
    }
}

void VgmWriter::write(pc::ticks_t t, uint8_t reg, uint8_t value)
{
    if (!file_) return;
    wait_until(t);
    pending_.push_back(CMD_YM3812_WRITE);
    pending_.push_back(reg);
    pending_.push_back(value);
    ++writes_;
    // The result can be dropped here because failed_ stays set and finish sees it.
    if (pending_.size() >= FLUSH_BYTES) flush();
}

bool VgmWriter::finish(pc::ticks_t end_time, std::string& error)
{
    if (!file_) {
        error = path_ + ": not open";
        return false;
    }
    wait_until(end_time);
    pending_.push_back(CMD_END);
    // Counts the bytes already given to fwrite, the header included, but not those in pending_. It
    // is combined with pending_ before the tag joins it, so data_end is where the tag starts: 128
    // written and 100 pending give 228.
    const long written = std::ftell(file_);
    if (written < 0 && !failed_) {
        failed_ = true;
        error_code_ = errno ? errno : EIO;
    }
    const long data_end = written + static_cast<long>(pending_.size());
    std::vector<uint8_t> tag = {'G', 'd', '3', ' '};
    append32(tag, GD3_VERSION);
    std::vector<uint8_t> strings;
    // The order is fixed by position, so unknown texts stay as empty strings to keep the later
    // ones in place.
    const std::string texts[GD3_STRINGS] = {title_, "", title_, "", "IBM PC (AdLib)", "", "", "", "", title_, ""};
    for (const std::string& s : texts) append_utf16(strings, s);
    // The length covers the strings alone, not the 12 bytes of mark, version and length before
    // them.
    append32(tag, static_cast<uint32_t>(strings.size()));
    tag.insert(tag.end(), strings.begin(), strings.end());
    pending_.insert(pending_.end(), tag.begin(), tag.end());
    bool ok = flush();

    std::vector<uint8_t> header(HEADER_BYTES, 0);
    std::memcpy(header.data(), "Vgm ", 4);
    const long file_end = data_end + static_cast<long>(tag.size());
    // Offsets count from their own field, not from the file's start: data at 0x80 is stored in
    // field 0x34 as 0x4C.
    put32(header, OFFSET_EOF, static_cast<uint32_t>(file_end - static_cast<long>(OFFSET_EOF)));
    put32(header, OFFSET_VERSION, VGM_VERSION);
    put32(header, OFFSET_GD3, static_cast<uint32_t>(data_end - static_cast<long>(OFFSET_GD3)));
    put32(header, OFFSET_TOTAL_SAMPLES, static_cast<uint32_t>(samples_));
    put32(header, OFFSET_DATA, static_cast<uint32_t>(HEADER_BYTES - OFFSET_DATA));
    put32(header, OFFSET_YM3812_CLOCK, VGM_YM3812_CLOCK_HZ);
    errno = 0;
    // The header is written only once all the data went out; fflush brings out errors of buffered
    // bytes while errno can still name them.
    if (ok && (std::fseek(file_, 0, SEEK_SET) != 0 ||
               std::fwrite(header.data(), 1, header.size(), file_) != header.size() || std::fflush(file_) != 0)) {
        ok = false;
        error_code_ = errno ? errno : EIO;
    }
    errno = 0;
    const int closed = std::fclose(file_);
    // Cleared whatever fclose returned, so the destructor does not close it again and a second
    // finish reports "not open".
    file_ = nullptr;
    if (closed != 0 && ok) {
        ok = false;
        error_code_ = errno ? errno : EIO;
    }
    if (!ok) {
        error = path_ + ": " + std::strerror(error_code_ ? error_code_ : EIO);
        return false;
    }
    return true;
}

} // namespace host
