// hsc_check - says whether the replay library takes a file as an
// HSC-Tracker module, loading it as the intro's player object does: the
// bytes its order list reaches, handed over in memory under a ".hsc" name.
//
//   hsc_check FILE     exit 0: taken; 1: refused (the reason on stderr)
//
// tools/make_intro_data.py runs it on a board's own module, after its own
// checks of the module's layout.
#include <adplug/hsc.h>
#include <adplug/silentopl.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "module_provider.h"

namespace {

constexpr size_t INSTRUMENT_BYTES = 128 * 12;
constexpr size_t ORDER_BYTES = 51;
constexpr size_t PATTERN_BYTES = 64 * 9 * 2;
constexpr unsigned MAX_PATTERNS = 50;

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
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < INSTRUMENT_BYTES + ORDER_BYTES) {
        std::fprintf(stderr, "%zu bytes: shorter than the instruments and the order list\n", file.size());
        return 1;
    }
    // As the player object reads it: up to the highest pattern the order
    // list names or jumps to.
    size_t patterns = 1;
    for (size_t i = 0; i < ORDER_BYTES; i++) {
        const unsigned n = file[INSTRUMENT_BYTES + i] & 0x7F;
        if (n >= MAX_PATTERNS) break;
        if (n + 1 > patterns) patterns = n + 1;
    }
    std::vector<uint8_t> bytes(INSTRUMENT_BYTES + ORDER_BYTES + patterns * PATTERN_BYTES, 0);
    if (bytes.size() > file.size()) {
        std::fprintf(stderr, "%zu bytes, but the order list reaches pattern %zu\n", file.size(), patterns - 1);
        return 1;
    }
    std::copy(file.begin(), file.begin() + static_cast<long>(bytes.size()), bytes.begin());
    CSilentopl opl;
    ChscPlayer player(&opl);
    ModuleProvider provider(bytes.data(), bytes.size());
    if (!player.load("music.hsc", provider)) {
        std::fprintf(stderr, "the replay library does not load it\n");
        return 1;
    }
    return 0;
}
