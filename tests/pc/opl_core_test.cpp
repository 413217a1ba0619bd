// The four synthesis cores behind the card's adapter: each plays an OPL2
// note at the pitch the register formula gives, at the native rate, within
// 16 bits, and falls silent on reset.
#include "pc/opl_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "hw.h"

namespace {

using pc::OplCoreKind;

// A plain sine on channel 0: modulator silent, carrier at full level,
// instant attack, held. F-number 577 in block 4: 577 x 49,716 / 2^16 Hz.
const std::vector<std::pair<uint8_t, uint8_t>> SINE_NOTE = {
    {0x20, 0x21}, {0x23, 0x21}, {0x40, 0x3F}, {0x43, 0x00}, {0x60, 0xF0}, {0x63, 0xF0},
    {0x80, 0x00}, {0x83, 0x00}, {0xC0, 0x01}, {0xA0, 0x41}, {0xB0, 0x32},
};
constexpr double SINE_NOTE_HZ = 577.0 * OPL_NATIVE_HZ / 65536.0;

// Frequency from rising zero crossings, over whole periods.
double measured_hz(const std::vector<int16_t>& s, double rate_hz)
{
    size_t first = 0, last = 0;
    int crossings = 0;
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    return (crossings - 1) * rate_hz / static_cast<double>(last - first);
}

int peak(const std::vector<int16_t>& s, size_t from = 0)
{
    int p = 0;
    for (size_t i = from; i < s.size(); ++i) p = std::max(p, std::abs(s[i]));
    return p;
}

class OplCoreTest : public ::testing::TestWithParam<OplCoreKind> {};

TEST_P(OplCoreTest, PlaysTheRegisterPitchAtTheNativeRate)
{
    auto core = pc::make_opl_core(GetParam());
    for (auto [reg, value] : SINE_NOTE) core->write(reg, value);
    std::vector<int16_t> s(OPL_NATIVE_HZ / 2);
    core->generate(s.data(), s.size());
    EXPECT_NEAR(measured_hz(s, OPL_NATIVE_HZ), SINE_NOTE_HZ, SINE_NOTE_HZ * 0.002);
    // One full-level carrier: loud, but far from the 16-bit limit.
    EXPECT_GT(peak(s), 2000);
    EXPECT_LT(peak(s), 16384);
}

TEST_P(OplCoreTest, ResetSilencesAndClearsTheRegisters)
{
    auto core = pc::make_opl_core(GetParam());
    for (auto [reg, value] : SINE_NOTE) core->write(reg, value);
    std::vector<int16_t> s(4096);
    core->generate(s.data(), s.size());
    ASSERT_GT(peak(s), 2000);
    core->reset();
    core->generate(s.data(), s.size());
    EXPECT_LT(peak(s, 64), 8) << "still sounding after reset";
    // A key-on alone, with the note's other registers back at 0, stays silent.
    core->write(0xB0, 0x32);
    core->generate(s.data(), s.size());
    EXPECT_LT(peak(s, 64), 8);
}

TEST_P(OplCoreTest, NameRoundTrips)
{
    OplCoreKind parsed = GetParam() == OplCoreKind::nuked ? OplCoreKind::mame : OplCoreKind::nuked;
    ASSERT_TRUE(pc::parse_opl_core(pc::opl_core_name(GetParam()), parsed));
    EXPECT_EQ(parsed, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cores, OplCoreTest,
                         ::testing::Values(OplCoreKind::nuked, OplCoreKind::mame, OplCoreKind::ken,
                                           OplCoreKind::woody),
                         [](const auto& p) { return std::string(pc::opl_core_name(p.param)); });

TEST(OplCoreNames, UnknownNameIsRefused)
{
    OplCoreKind kind = OplCoreKind::woody;
    EXPECT_FALSE(pc::parse_opl_core("opl3", kind));
    EXPECT_FALSE(pc::parse_opl_core("", kind));
    EXPECT_EQ(kind, OplCoreKind::woody);
}

} // namespace
