// hsc_play.cpp - the quick listen's program: a DOS program that plays one
// module's song once through the AdLib card, counting the BIOS timer's
// ticks, and ends when the song and its last notes are over or a key is
// pressed.
#include "hsc_play.h"

#include "dos.h"
#include "hsc_rules.h"
#include "hw.h"
#include "music.h"

const uint8_t* play_module = nullptr;
uint32_t play_module_bytes = 0;
uint32_t play_song_ticks = 0;

static uint32_t timer_count()
{
    return (uint32_t)peekw(BDA_SEGMENT, BDA_TIMER_COUNT) | (uint32_t)peekw(BDA_SEGMENT, BDA_TIMER_COUNT + 2) << 16;
}

// Waits for the start of the next vertical retrace: a frame.
static void wait_frame()
{
    while (inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE) {
    }
    while (!(inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE)) {
    }
}

static int on_break()
{
    music_stop();
    return 0;
}

int hsc_play_main(int, char**)
{
    set_break_handler(on_break);
    if (!music_detect()) {
        con_puts("No AdLib card: nothing to play.");
        return 1;
    }
    if (!music_play(far_static(play_module, play_module_bytes), play_module_bytes)) {
        con_printf("The player refuses the module: %s.\r\n", hsc_fault_text(music_fault));
        return 1;
    }
    // A tick is played by the first poll after it: the song's last one
    // when the count reaches play_song_ticks. The count wraps at
    // midnight, so elapsed ticks are taken modulo a day.
    const uint32_t start = timer_count();
    while (!key_waiting()) {
        wait_frame();
        const uint32_t now = timer_count();
        const uint32_t elapsed = now >= start ? now - start : now + BIOS_TICKS_PER_DAY - start;
        if (elapsed <= play_song_ticks) music_poll();
        else if (elapsed >= play_song_ticks + PLAY_RELEASE_TICKS) break;
    }
    if (key_waiting()) key_read();
    music_stop();
    return 0;
}
