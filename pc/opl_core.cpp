// opl_core.cpp - the four libadplug cores behind one small interface.
#include "pc/opl_core.h"

#include <cstring>

#include <adplug/emuopl.h>
#include <adplug/kemuopl.h>
#include <adplug/wemuopl.h>
extern "C" {
#include <adplug/nukedopl.h>
}

#include "hw.h"

namespace pc {

namespace {

// Nuked OPL3 through its C functions: unbuffered writes (the card already
// places each write at its own sample) and one native sample per call. The
// chip stays in OPL2 mode (the OPL3 enable bit is never set), where both
// outputs carry the same signal; the left one is taken.
class NukedCore final : public OplCore {
public:
    NukedCore() : chip_(std::make_unique<opl3_chip>()) { reset(); }
    void write(uint8_t reg, uint8_t value) override { OPL3_WriteReg(chip_.get(), reg, value); }
    void generate(int16_t* out, size_t count) override
    {
        Bit16s frame[2];
        for (size_t i = 0; i < count; ++i) {
            OPL3_Generate(chip_.get(), frame);
            out[i] = frame[0];
        }
    }
    void reset() override { OPL3_Reset(chip_.get(), OPL_NATIVE_HZ); }

private:
    std::unique_ptr<opl3_chip> chip_;
};

// The library's Copl emulators, created at the native rate, 16-bit, mono.
template <class Emulator>
class CoplCore final : public OplCore {
public:
    CoplCore() : opl_(static_cast<int>(OPL_NATIVE_HZ), true, false) { opl_.init(); }
    void write(uint8_t reg, uint8_t value) override { opl_.write(reg, value); }
    void generate(int16_t* out, size_t count) override
    {
        opl_.update(out, static_cast<int>(count));
    }
    void reset() override { opl_.init(); }

private:
    Emulator opl_;
};

} // namespace

std::unique_ptr<OplCore> make_opl_core(OplCoreKind kind)
{
    switch (kind) {
    case OplCoreKind::mame: return std::make_unique<CoplCore<CEmuopl>>();
    case OplCoreKind::ken: return std::make_unique<CoplCore<CKemuopl>>();
    case OplCoreKind::woody: return std::make_unique<CoplCore<CWemuopl>>();
    case OplCoreKind::nuked: break;
    }
    return std::make_unique<NukedCore>();
}

const char* opl_core_name(OplCoreKind kind)
{
    for (const OplCoreName& c : OPL_CORES)
        if (c.kind == kind) return c.name;
    return OPL_CORES[0].name;
}

bool parse_opl_core(const char* name, OplCoreKind& kind)
{
    for (const OplCoreName& c : OPL_CORES) {
        if (std::strcmp(c.name, name) == 0) {
            kind = c.kind;
            return true;
        }
    }
    return false;
}

} // namespace pc
