// Written by tools/make_intro_data.py; run it again rather than editing this file.
// The scroller's advertisement and the exit panel (code page 437).
#include "data/intro_data.h"

const char scroll_text[762] =
    "                         "
    "welcome to the cobalt lagoon bbs ... "
    "dial +1-503-555-0142 ... online 24 hours a day at 28800 bps (v.34) ... "
    "sysop: brine ... co-sysop: halyard ... "
    "kelpnet 41:503-12 ... tidenet 77:1-142 ... "
    "2.4 gigs online: demos, music disks, trackers, samples, utilities and source code ... "
    "six nodes ... fresh uploads every single day ... no ratios for coders and musicians ... "
    "velvet static (world hq) ... "
    "tin lantern (distribution site) ... quartz orchard (distribution site) ... "
    "moray softworks (support site) ... glasswing games (beta site) ... "
    "intro by velvet static ... code: vexel ... font: mirth ... graphic: kaolin ... music: drizzle ... "
    "greetings go to every diver out there ... "
    "dive in now, the water is warm!!! ... (c) 1994 velvet static ";

const char exit_screen[22][80] = {
    " \311\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\273",
    " \272      Cobalt Lagoon BBS       \272",
    " \272                              \272",
    " \272 Phone: +1-503-555-0142       \272",
    " \272 KelpNet: 41:503/12           \272",
    " \272 TideNet: 77:1/142            \272",
    " \314\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\271",
    " \272 Intro By Velvet Static       \272",
    " \272                              \272",
    " \272 Code:    Vexel               \272",
    " \272 Font:    Mirth               \272",
    " \272 Graphic: Kaolin              \272",
    " \272 Music:   Drizzle             \272",
    " \272                              \272",
    " \272 To Contact Us Write To:      \272",
    " \272 brine@lagoon.example.com     \272",
    " \272 halyard@lagoon.example.com   \272",
    " \272 vexel@velvet.example.org     \272",
    " \272 kaolin@velvet.example.org    \272",
    " \272                              \272",
    " \310\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\274",
    "",
};
