// module_provider.h - an HSC module held in memory, as a file for
// libadplug's loader: the loader asks a CFileProvider to open its file and
// reads a little-endian binio stream with IEEE floats, and this provider
// hands it the bytes instead of a file on disk. The tests and the benches
// that play a module the library's way (the replay's oracle) use it.
//
// The provider keeps only the pointer: the bytes must outlive every load
// made through it. The file name the loader opens is not used to find them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <adplug/fprovide.h>
#include <libbinio/binstr.h>

class ModuleProvider : public CFileProvider {
public:
    ModuleProvider(const uint8_t* bytes, size_t length_bytes) : bytes_(bytes), length_bytes_(length_bytes) {}
    binistream* open(std::string) const override
    {
        // The stream only reads; its constructor wants a non-const pointer.
        auto* s = new binisstream(const_cast<uint8_t*>(bytes_), length_bytes_);
        s->setFlag(binio::BigEndian, false);
        s->setFlag(binio::FloatIEEE);
        return s;
    }
    void close(binistream* s) const override { delete s; }

private:
    const uint8_t* bytes_;
    size_t length_bytes_;
};
