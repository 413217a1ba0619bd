// png_writer.h - a frame as a PNG file, through libpng.
#pragma once

#include <string>

#include "pc/machine.h"

namespace host {

// Writes frame at its own resolution, 8-bit RGB. With aspect_height > 0 the
// picture is first scaled (nearest neighbour, rows only) to that many rows.
// Returns false (and errno-style message in error) on failure.
bool write_png(const std::string& path, const pc::Frame& frame, std::string& error, int aspect_height = 0);

} // namespace host
