// vga.h - the tweaked-VGA graphics library, all modules.
#pragma once

#include "vga/vga_bitmap.h"
#include "vga/vga_draw.h"
#include "vga/vga_mode.h"
#include "vga/vga_page.h"
#include "vga/vga_pixel.h"
#include "vga/vga_text.h"
