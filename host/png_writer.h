// png_writer.h - a frame as a PNG file, through libpng.
//
// Every write and the close are checked; a failure comes back as false with
// the reason (libpng's own error text included, never printed by libpng).
// A regular file is written as PATH.part and renamed to PATH when whole, so
// a full disk never leaves a cut picture under the name.
#pragma once

#include <cstdint>
#include <string>

#include "host/picture_stage.h"
#include "pc/frame.h"

namespace host {

// Writes frame at its own resolution, 8-bit RGB. With aspect_height > 0 the
// picture is first scaled (nearest neighbour, rows only) to that many rows.
// Returns false (and errno-style message in error) on failure.
bool write_png(const std::string& path, const pc::Frame& frame, std::string& error, int aspect_height = 0);
// Writes a picture of width x height pixels (0x00RRGGBB, row by row).
bool write_png(const std::string& path, const uint32_t* pixels, int width, int height, std::string& error);
// A frame at its 4:3 shape (scaler.h aspect_size), sharp-scaled, in the
// look given: what F12 saves.
bool write_png_aspect(const std::string& path, const pc::Frame& frame, std::string& error, Look look = Look::sharp);

} // namespace host
