// vga/ is the tweaked-VGA graphics library a program calls (the program
// side, on the seam only): mode table and mode setting, pages and window,
// pixels and DAC, bitmaps and copies, blocks and lines, 8 x 8 text; vga/util/
// its utility routines; vga/gallery/ a program that shows all of it.
//
// vga.h - the tweaked-VGA graphics library, all modules.
#pragma once

#include "vga_bitmap.h"
#include "vga_draw.h"
#include "vga_mode.h"
#include "vga_page.h"
#include "vga_pixel.h"
#include "vga_text.h"
