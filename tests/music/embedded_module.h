// embedded_module.h - the embedded module as a file for libadplug's own
// loader, for the tests and the bench that play it the library's way to
// compare with the player object on the machine.
#pragma once

#include <adplug/fprovide.h>
#include <libbinio/binstr.h>

#include <cstdint>
#include <string>

#include "music/music_module.h"

class EmbeddedModuleFile : public CFileProvider {
public:
    binistream* open(std::string) const override
    {
        // The stream only reads; its constructor wants a non-const pointer.
        auto* s = new binisstream(const_cast<uint8_t*>(music_module), music_module_bytes);
        s->setFlag(binio::BigEndian, false);
        s->setFlag(binio::FloatIEEE);
        return s;
    }
    void close(binistream* s) const override { delete s; }
};
