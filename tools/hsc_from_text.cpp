// hsc_from_text - a tracker sheet (docs/your-own-music.md) as an
// HSC module.
//
//   hsc_from_text SHEET.txt MODULE.hsc
//
// Reads the sheet, checks it (its own syntax, then the rules of what the
// player can play, each fault at the sheet's line and column) and writes
// the module. What the player takes otherwise than the sheet seems to say
// (an order entry naming a pattern the sheet lacks: the song's end) is a
// warning: the module is written. Exit status 0; 1 for a faulty sheet (every fault on standard
// error as FILE:LINE:COLUMN: message; nothing is written) or a file that
// cannot be read or written; 2 for a usage error.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "hsc_sheet.h"

int main(int argc, char** argv)
{
    if (argc != 3 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: hsc_from_text SHEET.txt MODULE.hsc\n");
        return 2;
    }
    std::string text, error;
    if (!sheet::read_file(argv[1], sheet::MAX_SHEET_BYTES, "a sheet", text, error)) {
        std::fprintf(stderr, "hsc_from_text: %s\n", error.c_str());
        return 1;
    }
    sheet::Sheet s;
    std::vector<sheet::Fault> faults, warnings;
    const bool ok = sheet::parse_sheet(text, s, faults) && sheet::check_sheet(s, faults, warnings);
    for (const sheet::Fault& f : faults) std::fprintf(stderr, "%s\n", sheet::fault_text(argv[1], f).c_str());
    for (const sheet::Fault& w : warnings)
        std::fprintf(stderr, "%s\n", sheet::fault_text(argv[1], {w.at, "warning: " + w.message}).c_str());
    if (!ok) return 1;
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(s.module.data()), static_cast<std::streamsize>(s.module.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "hsc_from_text: %s: cannot write it\n", argv[2]);
        return 1;
    }
    return 0;
}
