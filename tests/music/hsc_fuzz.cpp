// hsc_fuzz - a libFuzzer target for the module rules and the replay: any
// bytes are judged by the rules; what they take is played through a whole
// song (every position it reaches, at speeds up to 4 ticks a row), its
// first ticks compared write for write with the oracle. A read outside the
// bytes stops it (AddressSanitizer), and so does a difference.
//
// Built with clang and -DBBS_FUZZ=ON (see CMakeLists.txt at the top):
//   build-fuzz/tests/hsc_fuzz -max_len=60000 -fork=4 -max_total_time=600 CORPUS_DIR
// with CORPUS_DIR holding modules to start from (music/music.hsc, say).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "music/hsc_replay.h"
#include "music/hsc_rules.h"
#include "tests/music/oracle.h"

namespace {

// Every row of 50 positions (past that the song repeats) at 4 ticks a row:
// slower songs are played in part, faster ones more than once.
constexpr uint32_t SONG_TICKS = HSC_POSITIONS * HSC_ROWS * 4;
// The ticks compared with the oracle (which costs the most).
constexpr uint32_t COMPARED_TICKS = 3000;

std::vector<RegWrite>* recording = nullptr;
uint32_t recording_tick = 0;

uint8_t read_plain(const void* m, uint16_t offset) { return static_cast<const uint8_t*>(m)[offset]; }
void record(uint8_t reg, uint8_t value)
{
    if (recording) recording->push_back({recording_tick, reg, value});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto length = static_cast<uint32_t>(size > UINT32_MAX ? UINT32_MAX : size);
    hsc_fault fault{};
    if (hsc_check_bytes(data, length, &fault) != HSC_OK) return 0;
    std::vector<RegWrite> ours;
    recording = &ours;
    recording_tick = 0;
    hsc_replay_start(read_plain, data, static_cast<uint16_t>(length), record);
    for (recording_tick = 1; recording_tick <= COMPARED_TICKS; ++recording_tick) hsc_replay_tick();
    recording = nullptr;
    for (uint32_t t = COMPARED_TICKS; t < SONG_TICKS; ++t) hsc_replay_tick();
    const std::vector<uint8_t> module(data, data + size);
    const std::string difference = first_difference(ours, oracle_writes(module, COMPARED_TICKS));
    if (!difference.empty()) {
        std::fprintf(stderr, "the replay differs from the oracle: %s\n", difference.c_str());
        std::abort();
    }
    return 0;
}
