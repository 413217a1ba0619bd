// core_opl.h - libadplug's OPL interface writing straight into one of the
// machine's OPL cores (pc/opl_core.h), with no card, port or clock between:
// the least work that makes a module's sound with that core, which the
// benches measure the machine and the render against.
#pragma once

#include <adplug/opl.h>

#include <cstdint>

#include "pc/opl_core.h"

// The replay's writes straight into the core; the replay's reset is the
// core's.
class CoreOpl : public Copl {
public:
    explicit CoreOpl(pc::OplCore& core) : core_(core) {}
    void write(int reg, int val) override { core_.write(static_cast<uint8_t>(reg), static_cast<uint8_t>(val)); }
    void init() override { core_.reset(); }

private:
    pc::OplCore& core_;
};
