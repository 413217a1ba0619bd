// The reference for a render's sound: the music module alone, played by
// libadplug's HSC replay straight into the same OPL core the AdLib card
// uses (pc/opl_core.h, Nuked by default), at the chip's own 49,716 Hz,
// written as 16-bit mono WAV. No machine, no resampling: the least work
// that makes this music with this core. The player ticks at the BIOS
// timer's rate (65,536 / 1,193,182 s) as on the machine, and each tick's
// samples end at their exact native position.
//
//   module_render SECONDS OUT.wav MODULE.hsc [CORE]
#include <adplug/hsc.h>
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/core_opl.h"
#include "hw.h"
#include "pc/opl_core.h"

namespace {

constexpr uint64_t TIMER_DIVISOR = 65'536;

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::string cores;
        for (const pc::OplCoreName& c : pc::OPL_CORES) cores += (cores.empty() ? "" : "|") + std::string(c.name);
        std::fprintf(stderr, "usage: %s SECONDS OUT.wav MODULE.hsc [%s]\n", argv[0], cores.c_str());
        return 2;
    }
    const double seconds = std::atof(argv[1]);
    pc::OplCoreKind kind = pc::OplCoreKind::nuked;
    if (argc > 4 && !pc::parse_opl_core(argv[4], kind)) {
        std::fprintf(stderr, "%s: unknown core %s\n", argv[0], argv[4]);
        return 2;
    }
    std::unique_ptr<pc::OplCore> core = pc::make_opl_core(kind);
    CoreOpl opl(*core);
    ChscPlayer player(&opl);
    if (!player.load(argv[3], CProvider_Filesystem())) {
        std::fprintf(stderr, "%s: cannot load %s\n", argv[0], argv[3]);
        return 1;
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(OPL_NATIVE_HZ);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* out = sf_open(argv[2], SFM_WRITE, &info);
    if (!out) {
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[2], sf_strerror(nullptr));
        return 1;
    }
    const auto total = static_cast<uint64_t>(seconds * OPL_NATIVE_HZ);
    std::vector<int16_t> buffer;
    uint64_t made = 0;
    for (uint64_t tick = 1; made < total; ++tick) {
        player.update();
        uint64_t due = tick * TIMER_DIVISOR * OPL_NATIVE_HZ / PIT_INPUT_HZ;
        if (due > total) due = total;
        const auto n = static_cast<size_t>(due - made);
        buffer.resize(n);
        core->generate(buffer.data(), n);
        if (sf_write_short(out, buffer.data(), static_cast<sf_count_t>(n)) != static_cast<sf_count_t>(n)) {
            std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[2], sf_strerror(out));
            return 1;
        }
        made = due;
    }
    if (sf_close(out) != 0) {
        std::fprintf(stderr, "%s: %s: closing failed\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
