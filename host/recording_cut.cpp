#include "host/recording_cut.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace host {

namespace {

// MP4 box types: the four letters read as one big-endian word.
constexpr uint32_t box(const char (&name)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(name[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(name[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(name[2])) << 8 | static_cast<uint8_t>(name[3]);
}
constexpr uint32_t BOX_MOOV = box("moov");
constexpr uint32_t BOX_MOOF = box("moof");
constexpr uint32_t BOX_MDAT = box("mdat");
constexpr uint32_t BOX_FTYP = box("ftyp");
constexpr uint32_t BOX_SIZE_64 = 1; // the size follows the type as 64 bits

// Matroska element IDs (their marker bits kept, as the files write them).
constexpr uint32_t ID_EBML = 0x1A45DFA3;
constexpr uint32_t ID_SEGMENT = 0x18538067;
constexpr uint32_t ID_INFO = 0x1549A966;
constexpr uint32_t ID_TIMECODE_SCALE = 0x2AD7B1;
constexpr uint32_t ID_DURATION = 0x4489;
constexpr uint32_t ID_CLUSTER = 0x1F43B675;
constexpr uint32_t ID_CRC32 = 0xBF;
constexpr uint32_t ID_VOID = 0xEC;
constexpr uint64_t DEFAULT_TIMECODE_SCALE_NS = 1'000'000;
// The places the muxer keeps for what it writes at the end: the info's
// CRC-32 (ID, size, 4 bytes) and the duration (ID, size, an 8-byte float).
constexpr size_t CRC32_ELEMENT_BYTES = 6;
constexpr size_t DURATION_ELEMENT_BYTES = 11;
constexpr size_t MAX_INFO_BYTES = 4096;

uint64_t file_size(int fd)
{
    struct stat st{};
    return fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Up to n bytes at offset at; the count read.
size_t read_at(int fd, uint64_t at, uint8_t* out, size_t n)
{
    size_t got = 0;
    while (got < n) {
        const ssize_t r = pread(fd, out + got, n - got, static_cast<off_t>(at + got));
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    return got;
}

bool write_at(int fd, uint64_t at, const uint8_t* data, size_t n)
{
    size_t put = 0;
    while (put < n) {
        const ssize_t w = pwrite(fd, data + put, n - put, static_cast<off_t>(at + put));
        if (w <= 0) return false;
        put += static_cast<size_t>(w);
    }
    return true;
}

uint64_t big_endian(const uint8_t* p, size_t n)
{
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

void put_big_endian(uint8_t* p, size_t n, uint64_t v)
{
    for (size_t i = n; i-- > 0; v >>= 8) p[i] = static_cast<uint8_t>(v);
}

// An EBML variable-length number at p (at most max bytes): its length in
// bytes (0 when malformed), the value with (an ID) or without its marker.
size_t ebml_number(const uint8_t* p, size_t max, bool keep_marker, uint64_t& value)
{
    if (max == 0 || p[0] == 0) return 0;
    size_t n = 1;
    while (!(p[0] & (0x80 >> (n - 1)))) ++n;
    if (n > max) return 0;
    value = keep_marker ? p[0] : p[0] & (0xFFu >> n);
    for (size_t i = 1; i < n; ++i) value = value << 8 | p[i];
    return n;
}

struct Element {
    uint64_t at = 0;    // where its ID starts
    uint32_t id = 0;
    size_t size_bytes = 0;
    uint64_t data = 0;  // where its contents start
    uint64_t end = 0;   // where it ends (unknown size: UINT64_MAX)
    bool unknown = false;
};

// The element whose header is at p (n bytes there), at offset at.
bool parse_element(const uint8_t* p, size_t n, uint64_t at, Element& e)
{
    uint64_t id = 0, size = 0;
    const size_t id_bytes = ebml_number(p, std::min<size_t>(n, 4), true, id);
    if (id_bytes == 0) return false;
    const size_t size_bytes = ebml_number(p + id_bytes, std::min<size_t>(n - id_bytes, 8), false, size);
    if (size_bytes == 0) return false;
    e.at = at;
    e.id = static_cast<uint32_t>(id);
    e.size_bytes = size_bytes;
    e.data = at + id_bytes + size_bytes;
    e.unknown = size == (uint64_t{1} << (7 * size_bytes)) - 1;
    e.end = e.unknown ? UINT64_MAX : e.data + size;
    return e.unknown || e.end >= e.data;
}

bool read_element(int fd, uint64_t at, Element& e)
{
    uint8_t head[12];
    const size_t n = read_at(fd, at, head, sizeof head);
    return parse_element(head, n, at, e);
}

// The EBML header and the segment after it.
bool read_segment(int fd, Element& segment)
{
    Element header;
    return read_element(fd, 0, header) && header.id == ID_EBML && !header.unknown &&
           read_element(fd, header.end, segment) && segment.id == ID_SEGMENT;
}

} // namespace

std::optional<uint64_t> mp4_whole_length(int fd)
{
    const uint64_t size = file_size(fd);
    uint64_t at = 0, kept = 0;
    bool typed = false, movie = false, after_moof = false;
    while (at + 8 <= size) {
        uint8_t head[16];
        const size_t n = read_at(fd, at, head, sizeof head);
        uint64_t length = big_endian(head, 4);
        const uint32_t type = static_cast<uint32_t>(big_endian(head + 4, 4));
        if (length == BOX_SIZE_64) {
            if (n < 16) break;
            length = big_endian(head + 8, 8);
        }
        if (length < 8 || length > size - at) break; // cut here (or "to the end": not written so)
        if (type == BOX_FTYP) typed = true;
        if (type == BOX_MOOV) movie = typed;
        if (type == BOX_MDAT && after_moof && movie) kept = at + length;
        after_moof = type == BOX_MOOF;
        at += length;
    }
    if (!movie) return std::nullopt;
    return kept;
}

std::optional<uint64_t> mkv_whole_length(int fd)
{
    Element segment;
    if (!read_segment(fd, segment)) return std::nullopt;
    const uint64_t end = std::min(file_size(fd), segment.end);
    uint64_t at = segment.data, kept = 0;
    Element e;
    while (at < end && read_element(fd, at, e) && !e.unknown && e.end <= end) {
        if (e.id == ID_CLUSTER) kept = e.end;
        at = e.end;
    }
    return kept;
}

bool mkv_set_duration(int fd, double seconds)
{
    Element segment;
    if (!read_segment(fd, segment)) return false;
    const uint64_t size = file_size(fd);
    // The info comes before the first cluster.
    Element info;
    uint64_t at = segment.data;
    for (;;) {
        if (at >= size || !read_element(fd, at, info) || info.unknown || info.id == ID_CLUSTER) return false;
        if (info.id == ID_INFO) break;
        at = info.end;
    }
    if (info.end > size || info.end - info.data > MAX_INFO_BYTES) return false;
    std::vector<uint8_t> data(info.end - info.data);
    if (read_at(fd, info.data, data.data(), data.size()) != data.size()) return false;

    // Its children: the CRC-32's place (first), the duration's, the scale.
    uint64_t scale = DEFAULT_TIMECODE_SCALE_NS;
    size_t crc_at = SIZE_MAX, duration_at = SIZE_MAX;
    for (size_t p = 0; p < data.size();) {
        Element c;
        if (!parse_element(data.data() + p, data.size() - p, p, c) || c.unknown || c.end > data.size()) return false;
        const size_t bytes = static_cast<size_t>(c.end - c.at);
        if (p == 0 && bytes == CRC32_ELEMENT_BYTES && (c.id == ID_CRC32 || c.id == ID_VOID)) crc_at = p;
        else if (bytes == DURATION_ELEMENT_BYTES && (c.id == ID_DURATION || c.id == ID_VOID) && duration_at == SIZE_MAX)
            duration_at = p;
        else if (c.id == ID_TIMECODE_SCALE && c.end - c.data <= 8 && c.end > c.data)
            scale = big_endian(data.data() + c.data, static_cast<size_t>(c.end - c.data));
        p = static_cast<size_t>(c.end);
    }
    if (duration_at == SIZE_MAX || scale == 0) return false;

    // Duration: its ID, a size of 8, the length in timecode units as a
    // big-endian double.
    const double units = seconds * 1e9 / static_cast<double>(scale);
    uint64_t bits = 0;
    std::memcpy(&bits, &units, sizeof bits);
    uint8_t* d = data.data() + duration_at;
    d[0] = static_cast<uint8_t>(ID_DURATION >> 8);
    d[1] = static_cast<uint8_t>(ID_DURATION);
    d[2] = 0x80 | 8;
    put_big_endian(d + 3, 8, bits);
    // CRC-32 (little-endian) of everything after it in the info.
    if (crc_at == 0) {
        const uLong crc = crc32(0L, data.data() + CRC32_ELEMENT_BYTES,
                                static_cast<uInt>(data.size() - CRC32_ELEMENT_BYTES));
        data[0] = ID_CRC32;
        data[1] = 0x80 | 4;
        for (int i = 0; i < 4; ++i) data[2 + i] = static_cast<uint8_t>(crc >> (8 * i));
    }
    if (!write_at(fd, info.data, data.data(), data.size())) return false;

    // The segment's size, where the muxer left 8 bytes for it.
    if (segment.size_bytes == 8) {
        uint8_t field[8];
        put_big_endian(field, 8, size - segment.data);
        field[0] = 0x01; // the 8-byte length marker (the size fits in 56 bits)
        if (!write_at(fd, segment.data - 8, field, sizeof field)) return false;
    }
    return true;
}

} // namespace host
