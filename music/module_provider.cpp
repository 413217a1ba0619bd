// module_provider.cpp - the in-memory module as a binio stream.
#include "module_provider.h"

#include <libbinio/binstr.h>

binistream* ModuleProvider::open(std::string) const
{
    // The stream only reads; its constructor wants a non-const pointer.
    auto* s = new binisstream(const_cast<uint8_t*>(bytes_), length_bytes_);
    s->setFlag(binio::BigEndian, false);
    s->setFlag(binio::FloatIEEE);
    return s;
}

void ModuleProvider::close(binistream* s) const { delete s; }
