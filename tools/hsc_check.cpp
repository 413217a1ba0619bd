// hsc_check - says whether the intro's player takes a file as an
// HSC-Tracker module: the player's own rules (music/hsc_rules.h), so what
// it takes plays without fault and what it refuses the player refuses too.
//
//   hsc_check FILE     exit 0: taken; 1: refused (the reason on stderr);
//                      2: no file given
//
// The reason names the place: the size, the order position, or the
// pattern, row and channel of the cell. tools/make_intro_data.py runs it on
// a board's own module and passes its reason on.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hsc_rules.h"

namespace {

// Where the fault is, as the message's opening words.
std::string place(const hsc_fault& f, size_t length_bytes)
{
    char text[160];
    switch (f.code) {
    case HSC_FAULT_SHORT:
    case HSC_FAULT_LONG: std::snprintf(text, sizeof text, "%zu bytes", length_bytes); break;
    case HSC_FAULT_JUMP:
        std::snprintf(text, sizeof text, "order position %d (a jump to position %d)", f.position, f.value);
        break;
    case HSC_FAULT_INSTRUMENT:
        std::snprintf(text, sizeof text, "pattern %d, row %d, channel %d (instrument %d, order position %d)", f.pattern,
                      f.row, f.channel, f.value, f.position);
        break;
    default: std::snprintf(text, sizeof text, "order position %d", f.position); break;
    }
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: hsc_check FILE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Sizes past 4 GB read as the largest: too long either way.
    const auto length = static_cast<uint32_t>(file.size() > UINT32_MAX ? UINT32_MAX : file.size());
    hsc_fault fault{};
    if (hsc_check_bytes(file.data(), length, &fault) == HSC_OK) return 0;
    std::fprintf(stderr, "%s: %s\n", place(fault, file.size()).c_str(), hsc_fault_text(fault.code));
    return 1;
}
