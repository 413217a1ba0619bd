// module_provider.h - an HSC module held in memory, as a file for
// libadplug's loader: the loader asks a CFileProvider to open its file and
// reads a little-endian binio stream with IEEE floats, and this provider
// hands it the bytes instead of a file on disk. The player object loads
// the module it read from far memory this way; the tools, the tests and
// the benches that play a module the library's way use it as well.
//
// The provider keeps only the pointer: the bytes must outlive every load
// made through it. The file name the loader opens is not used to find them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <adplug/fprovide.h>

class ModuleProvider : public CFileProvider {
public:
    ModuleProvider(const uint8_t* bytes, size_t length_bytes) : bytes_(bytes), length_bytes_(length_bytes) {}
    binistream* open(std::string) const override;
    void close(binistream* s) const override;

private:
    const uint8_t* bytes_;
    size_t length_bytes_;
};
