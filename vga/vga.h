// vga.h - the tweaked-VGA graphics library, all modules.
#pragma once

#include "vga_bitmap.h"
#include "vga_draw.h"
#include "vga_mode.h"
#include "vga_page.h"
#include "vga_pixel.h"
#include "vga_text.h"
