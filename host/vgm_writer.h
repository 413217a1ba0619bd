// vgm_writer.h - the AdLib card's register writes as a VGM file (version
// 1.51, a YM3812 at 3,579,545 Hz), for VGM players and tools.
//
// Layout: a 128-byte header (0x00 "Vgm ", 0x04 end-of-file offset, 0x08
// version, 0x18 total samples, 0x34 data offset, 0x50 YM3812 clock; the
// other chips' clocks 0), then the commands: 5Ah reg value (a YM3812
// write), 61h nnnn (wait n samples at 44,100 Hz), 70h-7Fh (wait 1-16
// samples), 66h (end), then a GD3 tag naming the program. Times come from
// the machine's clock: a write at tick t falls on sample t x 44,100 /
// MASTER_HZ, rounded down, so waits never drift.
//
// The file is written as the run goes (commands buffered and appended at
// every frame's worth), and the header is completed at finish: a run ended
// by Ctrl-Break or a signal still gets a complete file. Every write, the
// seek and the close are checked: finish reports the first failure (a
// full disk while the run went on included), never success.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pc/clock.h"

namespace host {

inline constexpr uint32_t VGM_SAMPLE_HZ = 44'100;
inline constexpr uint32_t VGM_YM3812_CLOCK_HZ = 3'579'545;

class VgmWriter {
public:
    ~VgmWriter();
    bool open(const std::string& path, const std::string& title, std::string& error);
    // A write of value to register reg at tick t (times never go back).
    void write(pc::ticks_t t, uint8_t reg, uint8_t value);
    // Waits up to end_time, ends the data, writes the tag and the header.
    bool finish(pc::ticks_t end_time, std::string& error);
    uint64_t writes() const { return writes_; }

private:
    void wait_until(pc::ticks_t t);
    bool flush();

    FILE* file_ = nullptr;
    std::string path_;
    std::string title_;
    std::vector<uint8_t> pending_;
    uint64_t samples_ = 0;
    uint64_t writes_ = 0;
    bool failed_ = false;
    int error_code_ = 0; // errno of the first failed write
};

} // namespace host
