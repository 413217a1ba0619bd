// hsc_to_text - an HSC module as a tracker sheet, the text that
// tools/hsc_from_text turns back into the same bytes
// (docs/your-own-music.md).
//
//   hsc_to_text [--names NAME,NAME,...] [--bar ROWS] MODULE.hsc [SHEET.txt]
//
// Writes the sheet to SHEET.txt, or to standard output. --names gives the
// instruments of slots 0, 1, ... their names (a module has none: the
// others are called i0, i1, ...); --bar the rows of a bar, for a blank
// line between bars (16; 0 for none). A module the player would refuse is
// still written, and the reason is said on standard error: the sheet is
// the place to mend it. Exit status 0; 1 when the file cannot be read or
// written, or has no room for the instruments and the order list; 2 for a
// usage error.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "hsc_sheet.h"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: hsc_to_text [--names NAME,NAME,...] [--bar ROWS] MODULE.hsc [SHEET.txt]\n");
    return 2;
}

std::vector<std::string> split_names(const std::string& list)
{
    std::vector<std::string> names;
    size_t start = 0;
    while (true) {
        const size_t comma = list.find(',', start);
        names.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return names;
        start = comma + 1;
    }
}

} // namespace

int main(int argc, char** argv)
{
    sheet::PrintOptions options;
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--names" && i + 1 < argc) {
            options.names = split_names(argv[++i]);
        } else if (a == "--bar" && i + 1 < argc) {
            char* end = nullptr;
            const unsigned long rows = std::strtoul(argv[++i], &end, 10);
            if (*end != '\0' || rows > sheet::ROWS) return usage();
            options.bar_rows = static_cast<uint32_t>(rows);
        } else if (a == "--help") {
            usage();
            return 0;
        } else if (a.starts_with("-")) {
            return usage();
        } else {
            files.push_back(a);
        }
    }
    if (files.empty() || files.size() > 2) return usage();
    std::string bytes, error, text;
    if (!sheet::read_file(files[0], sheet::MAX_MODULE_BYTES, "a module (50 patterns)", bytes, error)) {
        std::fprintf(stderr, "hsc_to_text: %s\n", error.c_str());
        return 1;
    }
    const std::vector<uint8_t> module(bytes.begin(), bytes.end());
    const size_t slash = files[0].rfind('/');
    options.title = files[0].substr(slash == std::string::npos ? 0 : slash + 1) + " as a sheet (hsc_to_text)";
    if (!sheet::print_sheet(module, options, text, error)) {
        std::fprintf(stderr, "hsc_to_text: %s: %s\n", files[0].c_str(), error.c_str());
        return 1;
    }
    for (const std::string& fault : sheet::module_faults(module))
        std::fprintf(stderr, "hsc_to_text: %s: note: the player refuses this module: %s\n", files[0].c_str(),
                     fault.c_str());
    if (files.size() == 1) {
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
            std::fprintf(stderr, "hsc_to_text: cannot write to standard output\n");
            return 1;
        }
        return 0;
    }
    std::ofstream out(files[1], std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "hsc_to_text: %s: cannot write it\n", files[1].c_str());
        return 1;
    }
    return 0;
}
