#!/usr/bin/python3
"""Makes the intro's music: an HSC-Tracker module for an OPL2 card.

Writes music/music.hsc (the module file, 14,272 bytes) and
music/music_module.cpp (the same bytes as a C++ array); with --piece tallow,
the second example board's module, examples/boards/ember-signal/tallow.hsc
(a piece of its own, described with its code below).

    /usr/bin/python3 tools/make_music.py --out music
    /usr/bin/python3 tools/make_music.py --piece tallow --out examples/boards/ember-signal

The piece: A minor, 136.5 beats a minute (two timer ticks a row, four rows
a beat, one bar of 4/4 to 16 rows), 96 bars in 24 song positions:

    positions  0-1   intro        pads and arpeggios, then bass and kick
               2-5   theme        the lead's tune over Am F C G, twice
               6-9   variation    a longer-breathed tune over F G Em Am and
                                  Dm Em F E, twice
              10-12  break        drums out, bell arpeggios over Dm Am F G,
                                  then a build on F G E with a snare roll
              13-16  return       the theme with a dotted-eighth echo
              17-20  variation    again
              21-23  return       once more, and an outro that thins out into
                                  the intro, so the song loops without a seam

Nine channels, each with its own sound in instrument slots 0-8 (loaded by
the player when the song starts, so no pattern has to): 0 bass, 1 lead,
2-4 pad voices, 5 arpeggio bell (the echo lead in the return), 6 kick,
7 snare, 8 hi-hat. The drums are melodic FM voices, not the chip's rhythm
mode, so all nine channels work alike.

Clean playback rules kept throughout, checked by asserts where they can be:
every sustained note is keyed off at least one row before its channel's
next note (the player re-triggers every note, which restarts the phase; a
note that has already died away cannot click), pad voices that keep their
note across a chord change are held rather than struck again, and nothing
still sounds at the end of the last position.

The output is the same bytes on every run: everything here is integer work.
"""

import argparse
import pathlib
import sys

# ---------------------------------------------------------------------------
# Module layout (HSC-Tracker, as the player reads it)
# ---------------------------------------------------------------------------

INSTRUMENTS = 128
INSTRUMENT_BYTES = 12
ORDER_BYTES = 51
ROWS = 64
CHANNELS = 9
PATTERN_BYTES = ROWS * CHANNELS * 2
PATTERN_COUNT = 11
PADDING_BYTES = 13
MODULE_BYTES = INSTRUMENTS * INSTRUMENT_BYTES + ORDER_BYTES + PATTERN_COUNT * PATTERN_BYTES + PADDING_BYTES
assert MODULE_BYTES == 14272

ORDER_END = 0xFF
KEY_OFF = 0x7F
INSTRUMENT_CHANGE = 0x80   # note byte; the effect byte is the instrument
PATTERN_BREAK = 0x01       # effect: after this row, the next song position

BAR = 16                   # rows in a bar
BARS = ROWS // BAR


def speed(ticks_per_row):
    return 0xF0 | (ticks_per_row - 1)


def carrier_level(x):
    """Carrier total level 4x (x = 0 loudest, 3 dB a step)."""
    assert 0 <= x <= 15
    return 0xA0 | x


def instrument_level(x):
    assert 0 <= x <= 15
    return 0xC0 | x


# ---------------------------------------------------------------------------
# Notes: names to the player's note bytes (note byte = MIDI key - 12)
# ---------------------------------------------------------------------------

SEMITONES = {"C": 0, "C#": 1, "D": 2, "D#": 3, "E": 4, "F": 5, "F#": 6, "G": 7, "G#": 8, "A": 9,
             "A#": 10, "B": 11}


def midi(name):
    pitch, octave = name[:-1], int(name[-1])
    return (octave + 1) * 12 + SEMITONES[pitch]


def note(name_or_key):
    key = midi(name_or_key) if isinstance(name_or_key, str) else name_or_key
    n = key - 12
    assert 1 <= n <= 96, name_or_key
    return n


# ---------------------------------------------------------------------------
# Instruments
# ---------------------------------------------------------------------------

class Op:
    """One operator as the chip sees it."""

    def __init__(self, mult, tl, ar, dr, sl, rr, sustain=True, vib=False, am=False, ksr=False,
                 ksl=0, wave=0):
        self.mult, self.tl, self.ar, self.dr, self.sl, self.rr = mult, tl, ar, dr, sl, rr
        self.sustain, self.vib, self.am, self.ksr, self.ksl, self.wave = sustain, vib, am, ksr, ksl, wave
        assert 0 <= mult <= 15 and 0 <= tl <= 63 and 0 <= wave <= 3 and 0 <= ksl <= 3
        assert all(0 <= v <= 15 for v in (ar, dr, sl, rr))

    def character(self):   # 20h + op
        return (self.am << 7) | (self.vib << 6) | (self.sustain << 5) | (self.ksr << 4) | self.mult

    def level(self):
        """40h + op as stored: the player flips bit 7 by bit 6 on loading
        (its own inverse), so the byte is stored with that flip applied."""
        reg = (self.ksl << 6) | self.tl
        return reg ^ ((reg & 0x40) << 1)

    def attack_decay(self):
        return (self.ar << 4) | self.dr

    def sustain_release(self):
        return (self.sl << 4) | self.rr


def instrument(car, mod, feedback, additive=False, fine=0):
    """The 12 stored bytes: carrier first in each register pair."""
    assert 0 <= feedback <= 7 and 0 <= fine <= 15
    return bytes([car.character(), mod.character(), car.level(), mod.level(),
                  car.attack_decay(), mod.attack_decay(), car.sustain_release(),
                  mod.sustain_release(), (feedback << 1) | int(additive), car.wave, mod.wave,
                  fine << 4])


# The note table plays about 10 cents flat; a fine tune of 3 brings the
# melodic voices to within 4 cents of A = 440 Hz.
IN_TUNE = 3

BASS, LEAD, PAD1, PAD2, PAD3, BELL, KICK, SNARE, HAT = range(9)
ECHO_LEAD = 9

SOUNDS = {
    # Round FM bass: the modulator's brightness falls after the attack.
    BASS: instrument(Op(1, 2, 14, 3, 2, 9), Op(1, 0x17, 15, 5, 6, 9), feedback=5, fine=IN_TUNE),
    # Saw-like lead with the chip's gentle vibrato.
    LEAD: instrument(Op(1, 0, 13, 2, 2, 8, vib=True), Op(1, 0x19, 12, 3, 4, 8, vib=True),
                     feedback=6, fine=IN_TUNE),
    # Three soft pad voices: slow attack, brightness swelling in.
    PAD1: instrument(Op(1, 0x0E, 6, 1, 1, 8, vib=True), Op(1, 0x20, 5, 1, 2, 8), feedback=3, fine=IN_TUNE),
    PAD2: instrument(Op(1, 0x0E, 6, 1, 1, 8, vib=True), Op(1, 0x20, 5, 1, 2, 8), feedback=3, fine=IN_TUNE),
    PAD3: instrument(Op(1, 0x0E, 6, 1, 1, 8, vib=True), Op(1, 0x20, 5, 1, 2, 8), feedback=3, fine=IN_TUNE),
    # Glassy pluck for the arpeggios: dies away by itself within a row or two.
    BELL: instrument(Op(1, 0x0E, 13, 8, 6, 8, sustain=False), Op(3, 0x1E, 15, 7, 4, 8, sustain=False),
                     feedback=2, fine=IN_TUNE),
    # FM drums (played at fixed pitches; they die away by themselves).
    KICK: instrument(Op(1, 0, 15, 7, 15, 8, sustain=False), Op(2, 0x0A, 15, 10, 15, 9, sustain=False),
                     feedback=3),
    SNARE: instrument(Op(2, 3, 15, 8, 15, 8, sustain=False), Op(14, 0, 15, 8, 15, 8, sustain=False),
                      feedback=7),
    HAT: instrument(Op(15, 0x0A, 15, 11, 15, 11, sustain=False), Op(15, 0, 15, 10, 15, 10, sustain=False),
                    feedback=7),
    # The lead's echo in the return: the same voice, 9 dB down.
    ECHO_LEAD: instrument(Op(1, 12, 13, 2, 2, 8, vib=True), Op(1, 0x19, 12, 3, 4, 8, vib=True),
                          feedback=6, fine=IN_TUNE),
}

KICK_NOTE = note("E2")
SNARE_NOTE = note("D3")
HAT_NOTE = note("C6")


# ---------------------------------------------------------------------------
# Patterns
# ---------------------------------------------------------------------------

class Pattern:
    def __init__(self, name):
        self.name = name
        self.cells = [[(0, 0) for _ in range(CHANNELS)] for _ in range(ROWS)]

    def put(self, row, ch, note_byte, effect=0):
        assert 0 <= row < ROWS, (self.name, row)
        assert self.cells[row][ch] == (0, 0), (self.name, row, ch)
        self.cells[row][ch] = (note_byte, effect)

    def is_free(self, row, ch):
        return self.cells[row][ch] == (0, 0)

    def play(self, row, ch, name_or_key, rows, effect=0):
        """A note of the given length in rows: struck at row, keyed off on
        its last row, so the channel is quiet for a row before whatever
        comes next."""
        assert rows >= 2, (self.name, row, ch)
        self.put(row, ch, note(name_or_key), effect)
        self.put(row + rows - 1, ch, KEY_OFF)

    def strike(self, row, ch, name_or_key, effect=0):
        """A note that dies away by itself (drums, plucks): no key-off."""
        self.put(row, ch, note(name_or_key), effect)

    def encode(self):
        out = bytearray()
        for row in self.cells:
            for n, e in row:
                out += bytes([n, e])
        assert len(out) == PATTERN_BYTES
        return bytes(out)


# --- chords ---------------------------------------------------------------

# Pad voicings (three voices, moving as little as possible), bass root,
# and the four notes the arpeggio runs over.
CHORDS = {
    "Am": (("A3", "C4", "E4"), "A1", ("A5", "C6", "E6", "A6")),
    "F":  (("A3", "C4", "F4"), "F1", ("A5", "C6", "F6", "A6")),
    "C":  (("G3", "C4", "E4"), "C2", ("G5", "C6", "E6", "G6")),
    "G":  (("G3", "B3", "D4"), "G1", ("G5", "B5", "D6", "G6")),
    "Em": (("G3", "B3", "E4"), "E1", ("G5", "B5", "E6", "G6")),
    "Dm": (("A3", "D4", "F4"), "D2", ("A5", "D6", "F6", "A6")),
    "E":  (("G#3", "B3", "E4"), "E1", ("G#5", "B5", "E6", "G#6")),
}

PAD_CHANNELS = (PAD1, PAD2, PAD3)


def pads(p, chords):
    """Sustained chords, one a bar. A voice whose note stays is held; one
    that changes is keyed off two rows before the new chord. Every voice is
    keyed off two rows before the pattern ends."""
    for v, ch in enumerate(PAD_CHANNELS):
        notes = [CHORDS[c][0][v] for c in chords]
        bar = 0
        while bar < len(notes):
            end = bar + 1
            while end < len(notes) and notes[end] == notes[bar]:
                end += 1
            p.play(bar * BAR, ch, notes[bar], (end - bar) * BAR - 1)
            bar = end


# --- bass -----------------------------------------------------------------

def up(name, semitones):
    return midi(name) + semitones


# (row, semitones above the root, length in rows) for one bar.
BASS_STYLES = {
    # Driving staccato eighths with octave jumps.
    "drive": [(0, 0, 2), (2, 0, 2), (4, 12, 2), (6, 0, 2), (8, 0, 2), (10, 0, 2), (12, 12, 2), (14, 7, 2)],
    # The theme's 3+3+2 push.
    "push": [(0, 0, 3), (3, 0, 3), (6, 12, 2), (8, 0, 2), (10, 12, 2), (12, 0, 2), (14, 12, 2)],
    # Quarter notes.
    "pulse": [(0, 0, 3), (4, 0, 3), (8, 0, 3), (12, 0, 3)],
    # A whole bar, with a rising fifth at its end.
    "hold": [(0, 0, 12), (12, 7, 3)],
    # A whole bar.
    "long": [(0, 0, 15)],
}


def bass(p, chords, styles):
    for bar, (c, style) in enumerate(zip(chords, styles)):
        if style is None:
            continue
        root = CHORDS[c][1]
        for row, step, length in BASS_STYLES[style]:
            p.play(bar * BAR + row, BASS, up(root, step), length)


# --- arpeggios ------------------------------------------------------------

ARP_FIGURES = {
    "eighths": [(0, 0), (2, 1), (4, 2), (6, 3), (8, 2), (10, 1), (12, 2), (14, 3)],
    "roll": [(r, (0, 2, 1, 3)[r % 4]) for r in range(16)],
    "climb": [(r, (0, 1, 2, 3, 2, 1, 2, 3)[r % 8]) for r in range(16)],
}


def arps(p, chords, figure, level, octave_down=False):
    """Plucked arpeggios; the first note of the pattern sets the level,
    since a level effect stays until the channel's next instrument load."""
    first = True
    for bar, c in enumerate(chords):
        if c is None:
            continue
        tones = CHORDS[c][2]
        for row, i in ARP_FIGURES[figure]:
            key = midi(tones[i]) - (12 if octave_down else 0)
            p.strike(bar * BAR + row, BELL, key, instrument_level(level) if first else 0)
            first = False


# --- drums ----------------------------------------------------------------

# One bar of each style: (row, drum, level), level as in carrier_level().
K, S, H = KICK, SNARE, HAT
DRUM_STYLES = {
    "none": [],
    "hats": [(r, H, 6 if r % 4 else 5) for r in range(0, 16, 2)],
    "four": [(0, K, 1), (4, K, 1), (8, K, 1), (12, K, 1)] +
            [(r, H, 2 if r % 4 else 4) for r in range(2, 16, 4)],
    "groove": [(0, K, 0), (8, K, 0), (4, S, 1), (12, S, 1)] +
              [(r, H, 2 if r % 4 else 4) for r in range(0, 16, 2)],
    "groove2": [(0, K, 0), (8, K, 0), (10, K, 1), (4, S, 1), (12, S, 1), (15, S, 5)] +
               [(r, H, 2 if r % 4 else 4) for r in range(0, 16, 2)],
    "fill": [(0, K, 0), (4, S, 1), (8, K, 0), (8, S, 4), (10, S, 3), (11, S, 4), (12, S, 2),
             (13, S, 2), (14, S, 1), (15, S, 0)] + [(r, H, 2 if r % 4 else 4) for r in (0, 2, 6)],
    "build1": [(0, K, 2), (4, K, 2), (8, K, 2), (12, K, 2)] + [(r, H, 4) for r in (2, 6, 10, 14)],
    "build2": [(0, K, 1), (4, K, 1), (8, K, 1), (12, K, 1), (8, S, 5), (12, S, 5)] +
              [(r, H, 4) for r in (2, 6, 10, 14)],
    "build3": [(0, K, 1), (4, K, 1), (8, K, 1), (12, K, 1)] + [(r, S, 5 - r // 4) for r in range(0, 16, 2)] +
              [(r, H, 3) for r in (2, 6, 10, 14)],
    "build4": [(0, K, 0), (8, K, 0)] + [(r, S, max(0, 4 - r // 3)) for r in range(16)],
    "fade": [(r, H, 5 + r // 4) for r in range(0, 16, 2)],
}
DRUM_NOTES = {KICK: KICK_NOTE, SNARE: SNARE_NOTE, HAT: HAT_NOTE}


def drums(p, styles):
    for bar, style in enumerate(styles):
        for row, drum, level in DRUM_STYLES[style]:
            p.put(bar * BAR + row, drum, DRUM_NOTES[drum], carrier_level(level))


# --- lead -----------------------------------------------------------------

def lead(p, bars, ch=LEAD):
    """bars: per bar a list of (row, note, length)."""
    for bar, notes in enumerate(bars):
        for row, name, length in notes:
            p.play(bar * BAR + row, ch, name, length)


def lead_notes(bars):
    return [(bar * BAR + row, name, length) for bar, notes in enumerate(bars) for row, name, length in notes]


# The theme, over Am F C G: a call ...
THEME_A = [
    [(0, "A5", 3), (3, "E5", 3), (6, "A5", 2), (8, "B5", 2), (10, "C6", 2), (12, "B5", 2), (14, "G5", 2)],
    [(0, "A5", 3), (3, "F5", 3), (6, "A5", 2), (8, "C6", 4), (12, "B5", 2), (14, "A5", 2)],
    [(0, "G5", 3), (3, "E5", 3), (6, "G5", 2), (8, "C6", 2), (10, "B5", 2), (12, "A5", 2), (14, "G5", 2)],
    [(0, "B5", 6), (6, "A5", 2), (8, "G5", 4), (12, "D5", 4)],
]
# ... and its answer, climbing higher and coming down onto G.
THEME_B = [
    [(0, "A5", 3), (3, "E5", 3), (6, "A5", 2), (8, "B5", 2), (10, "C6", 2), (12, "B5", 2), (14, "G5", 2)],
    [(0, "A5", 3), (3, "F5", 3), (6, "A5", 2), (8, "C6", 4), (12, "D6", 2), (14, "C6", 2)],
    [(0, "E6", 3), (3, "D6", 3), (6, "C6", 2), (8, "B5", 2), (10, "C6", 2), (12, "D6", 2), (14, "B5", 2)],
    [(0, "D6", 4), (4, "B5", 4), (8, "G5", 8)],
]
# The variation, over F G Em Am ...
VARIATION_A = [
    [(0, "C6", 6), (6, "A5", 2), (8, "F5", 4), (12, "A5", 4)],
    [(0, "D6", 6), (6, "B5", 2), (8, "G5", 4), (12, "B5", 4)],
    [(0, "E6", 6), (6, "B5", 2), (8, "G5", 4), (12, "E5", 4)],
    [(0, "A5", 10), (10, "G5", 2), (12, "A5", 2), (14, "B5", 2)],
]
# ... and over Dm Em F E, up to the top and down onto the leading note.
VARIATION_B = [
    [(0, "C6", 6), (6, "A5", 2), (8, "F5", 4), (12, "D6", 4)],
    [(0, "B5", 6), (6, "G5", 2), (8, "E5", 4), (12, "B5", 4)],
    [(0, "C6", 4), (4, "A5", 2), (6, "C6", 2), (8, "E6", 4), (12, "D6", 4)],
    [(0, "B5", 8), (8, "G#5", 4), (12, "E5", 4)],
]
# The build: long notes rising to the dominant, then a run up to E6.
BUILD = [
    [(0, "C6", 16)],
    [(0, "D6", 16)],
    [(0, "E6", 8), (8, "B5", 4), (12, "G#5", 4)],
    [(0, "B5", 4), (4, "D6", 4), (8, "E6", 8)],
]
# The outro: the theme's first note held, then a last sigh.
OUTRO = [
    [(0, "A5", 16)],
    [(0, "C6", 8), (8, "B5", 8)],
    [(0, "G5", 14)],
    [],
]

ECHO_DELAY = 3   # rows: a dotted eighth


def echo(first, second, bars_first, bars_second):
    """The lead's echo on the bell's channel through the two return
    patterns: the same notes ECHO_DELAY rows later, in the echo voice. The
    channel takes the echo voice on the first row of the first pattern and
    the bell back on the last row of the second."""
    first.put(0, BELL, INSTRUMENT_CHANGE, ECHO_LEAD)
    notes = lead_notes(bars_first) + [(r + ROWS, n, l) for r, n, l in lead_notes(bars_second)]
    last_row = 2 * ROWS - 1
    for row, name, length in notes:
        start = row + ECHO_DELAY
        end = min(start + length - 1, last_row - 1)
        if end - start < 1:
            continue
        for r, cell in ((start, note(name)), (end, KEY_OFF)):
            (first if r < ROWS else second).put(r % ROWS, BELL, cell)
    second.put(ROWS - 1, BELL, INSTRUMENT_CHANGE, BELL)


# ---------------------------------------------------------------------------
# The song
# ---------------------------------------------------------------------------

THEME_CHORDS = ["Am", "F", "C", "G"]
VARIATION_A_CHORDS = ["F", "G", "Em", "Am"]
VARIATION_B_CHORDS = ["Dm", "Em", "F", "E"]
BREAK_CHORDS = ["Dm", "Am", "F", "G"]
BUILD_CHORDS = ["F", "G", "E", "E"]


def make_patterns():
    P = [Pattern(f"pattern {i}") for i in range(PATTERN_COUNT)]

    # 0: intro, pads and slow arpeggios; hats come in for the second half.
    p = P[0]
    pads(p, THEME_CHORDS)
    arps(p, THEME_CHORDS, "eighths", 4)
    drums(p, ["none", "none", "hats", "hats"])
    p.cells[0][PAD1] = (p.cells[0][PAD1][0], speed(2))

    # 1: intro, bass and kick join; a fill leads into the theme.
    p = P[1]
    pads(p, THEME_CHORDS)
    arps(p, THEME_CHORDS, "roll", 5)
    bass(p, THEME_CHORDS, ["pulse", "pulse", "drive", "drive"])
    drums(p, ["four", "four", "four", "fill"])

    # 2, 3: the theme and its answer.
    for p, tune, last in ((P[2], THEME_A, "groove2"), (P[3], THEME_B, "fill")):
        pads(p, THEME_CHORDS)
        arps(p, THEME_CHORDS, "roll", 5)
        bass(p, THEME_CHORDS, ["push", "drive", "push", "drive"])
        drums(p, ["groove", "groove2", "groove", last])
        lead(p, tune)

    # 4, 5: the variation.
    for p, chords, tune, last in ((P[4], VARIATION_A_CHORDS, VARIATION_A, "groove2"),
                                  (P[5], VARIATION_B_CHORDS, VARIATION_B, "fill")):
        pads(p, chords)
        arps(p, chords, "climb", 5)
        bass(p, chords, ["drive", "push", "drive", "push"])
        drums(p, ["groove", "groove2", "groove", last])
        lead(p, tune)

    # 6: the break: no drums but hats, the bells in front, long bass notes.
    p = P[6]
    pads(p, BREAK_CHORDS)
    arps(p, BREAK_CHORDS, "climb", 3, octave_down=True)
    bass(p, BREAK_CHORDS, ["long", "long", "long", "hold"])
    drums(p, ["hats", "hats", "hats", "hats"])

    # 7: the build onto the dominant.
    p = P[7]
    pads(p, BUILD_CHORDS)
    arps(p, BUILD_CHORDS, "climb", 4, octave_down=True)
    bass(p, BUILD_CHORDS, ["long", "pulse", "drive", "drive"])
    drums(p, ["build1", "build2", "build3", "build4"])
    lead(p, BUILD)

    # 8, 9: the return, the theme with its echo.
    for p, tune, last in ((P[8], THEME_A, "groove2"), (P[9], THEME_B, "fill")):
        pads(p, THEME_CHORDS)
        bass(p, THEME_CHORDS, ["push", "drive", "push", "drive"])
        drums(p, ["groove", "groove2", "groove", last])
        lead(p, tune)
    echo(P[8], P[9], THEME_A, THEME_B)

    # 10: the outro, thinning out into the intro.
    p = P[10]
    pads(p, THEME_CHORDS)
    arps(p, THEME_CHORDS, "roll", 6)
    bass(p, THEME_CHORDS, ["drive", "drive", "pulse", "long"])
    drums(p, ["groove", "groove", "four", "fade"])
    lead(p, OUTRO)
    return P


ORDER = [0, 1,              # intro
         2, 3, 2, 3,        # theme
         4, 5, 4, 5,        # variation
         6, 6, 7,           # break and build
         8, 9, 8, 9,        # return
         4, 5, 4, 5,        # variation
         8, 9, 10]          # return and outro
assert len(ORDER) == 24


# ---------------------------------------------------------------------------
# Checks of the playing rules across the whole song
# ---------------------------------------------------------------------------

PERCUSSIVE = {BELL, KICK, SNARE, HAT}


def check_song(patterns, order=None, percussive=PERCUSSIVE, rows=ROWS):
    """Walks the song in order, the loop included, and checks that no
    sustained note is struck again while still keyed on, and that every
    channel is quiet and in its own sound when the song wraps to its start.
    A piece whose patterns play fewer than ROWS rows ends each with a
    pattern break on its last row; nothing may follow the break."""
    order = ORDER if order is None else order
    sounding = [False] * CHANNELS
    voice = list(range(CHANNELS))
    for pos in order + order[:1]:
        p = patterns[pos]
        if rows < ROWS:
            assert any(cell == (0, PATTERN_BREAK) for cell in p.cells[rows - 1]), p.name
        for row in range(rows):
            for ch in range(CHANNELS):
                n, e = p.cells[row][ch]
                if n & INSTRUMENT_CHANGE:
                    voice[ch] = e
                    sounding[ch] = False
                elif n == KEY_OFF:
                    sounding[ch] = False
                elif n:
                    assert voice[ch] in percussive or not sounding[ch], (p.name, row, ch)
                    sounding[ch] = voice[ch] not in percussive
        for row in range(rows, ROWS):
            assert all(cell == (0, 0) for cell in p.cells[row]), (p.name, row)
        if pos == order[-1]:
            assert not any(sounding), "a note still sounds at the loop"
            assert voice == list(range(CHANNELS)), "the channels' sounds differ at the loop"

# ---------------------------------------------------------------------------
# The second piece, "Tallow" (the Ember Signal board's): a slow shuffle
# ---------------------------------------------------------------------------
#
# E minor, a 12/8 shuffle at 121 dotted-quarter beats a minute: three timer
# ticks a row, three rows a beat, four beats (12 rows) a bar, four bars a
# pattern of 48 rows, ended by a pattern break on its last row. 12 song
# positions, about 95 seconds:
#
#     positions  0       intro     electric piano alone over Em, the hats
#                                  coming in
#                1-2     verse     the horn's tune over Em Am Em B7, then
#                                  its answer, bass and drums in
#                3       bridge    C D Bm E, the tune climbing
#                4-5     verse     again, the organ holding under it
#                6       solo      triplet runs over Em Am Em B7
#                7       bridge    again
#                8       break     drums out: organ and bass over C D Bm B7
#                9-10    verse     once more
#                11      outro     Em held, thinning to the piano alone, so
#                                  the song comes round to its intro
#
# Channels: 0 bass, 1 horn (lead), 2-4 electric piano (struck chords that
# die away), 5 organ, 6 kick, 7 snare, 8 hats; the solo takes a plucked
# lead (slot 9) on the horn's channel. The sounds are in slots 0-8 as the
# player loads them; nothing here is shared with the lagoon's piece but
# the module format and the playing rules.

T_ROWS = 48                # rows played of each pattern
T_BAR = 12                 # a bar: four beats of three rows

T_BASS, T_HORN, T_PIANO1, T_PIANO2, T_PIANO3, T_ORGAN, T_KICK, T_SNARE, T_HAT = range(9)
T_PLUCK = 9                # slot of the solo's plucked lead, loaded where it plays
T_PIANOS = (T_PIANO1, T_PIANO2, T_PIANO3)

T_SOUNDS = {
    # Round fretless bass: the modulator an octave down, its brightness
    # falling quickly after the attack.
    T_BASS: instrument(Op(1, 0, 12, 4, 3, 8), Op(0, 0x1A, 14, 6, 5, 8), feedback=4, fine=IN_TUNE),
    # A horn: slow attack, brightness swelling, the chip's vibrato.
    T_HORN: instrument(Op(1, 2, 7, 3, 2, 7, vib=True), Op(1, 0x15, 8, 4, 3, 7, vib=True),
                       feedback=5, fine=IN_TUNE),
    # Electric piano: a soft body and a high tine that dies first; the
    # whole note fades by itself.
    T_PIANO1: instrument(Op(1, 0x08, 14, 3, 4, 6, sustain=False), Op(14, 0x2A, 15, 6, 8, 6, sustain=False),
                         feedback=1, fine=IN_TUNE),
    T_PIANO2: instrument(Op(1, 0x08, 14, 3, 4, 6, sustain=False), Op(14, 0x2A, 15, 6, 8, 6, sustain=False),
                         feedback=1, fine=IN_TUNE),
    T_PIANO3: instrument(Op(1, 0x08, 14, 3, 4, 6, sustain=False), Op(14, 0x2A, 15, 6, 8, 6, sustain=False),
                         feedback=1, fine=IN_TUNE),
    # Organ: two drawbars an octave apart, added, no envelope to speak of.
    T_ORGAN: instrument(Op(2, 0x16, 15, 0, 0, 7), Op(1, 0x12, 15, 0, 0, 7), feedback=0, additive=True,
                        fine=IN_TUNE),
    # Drums: a deeper kick, a bright snare, a tight hat.
    T_KICK: instrument(Op(1, 0, 15, 6, 15, 7, sustain=False), Op(1, 0x0C, 15, 9, 15, 8, sustain=False),
                       feedback=4),
    T_SNARE: instrument(Op(3, 2, 15, 7, 15, 7, sustain=False), Op(15, 0, 15, 7, 15, 7, sustain=False),
                        feedback=7),
    T_HAT: instrument(Op(15, 0x0C, 15, 12, 15, 12, sustain=False), Op(13, 0, 15, 11, 15, 11, sustain=False),
                      feedback=7),
    # The solo's lead: plucked and biting, dying away by itself.
    T_PLUCK: instrument(Op(1, 0x04, 15, 5, 8, 7, sustain=False), Op(3, 0x1C, 15, 6, 6, 7, sustain=False),
                        feedback=5, fine=IN_TUNE),
}
T_KICK_NOTE = note("D2")
T_SNARE_NOTE = note("E3")
T_HAT_NOTE = note("D6")

# Three piano voices, the bass root, the organ's held voice.
T_CHORDS = {
    "Em": (("G3", "B3", "E4"), "E1", "B4"),
    "Am": (("A3", "C4", "E4"), "A1", "C5"),
    "B7": (("A3", "D#4", "F#4"), "B1", "D#5"),
    "C":  (("G3", "C4", "E4"), "C2", "E5"),
    "D":  (("F#3", "A3", "D4"), "D2", "F#5"),
    "Bm": (("F#3", "B3", "D4"), "B1", "D5"),
    "E":  (("G#3", "B3", "E4"), "E1", "G#4"),
}

VERSE = ["Em", "Am", "Em", "B7"]
BRIDGE = ["C", "D", "Bm", "E"]
BREAK = ["C", "D", "Bm", "B7"]


def t_finish(p):
    """Ends the pattern after its 48 rows: the break goes on the last row
    of a channel that has nothing there."""
    for ch in reversed(range(CHANNELS)):
        if p.is_free(T_ROWS - 1, ch):
            p.put(T_ROWS - 1, ch, 0, PATTERN_BREAK)
            return
    raise AssertionError(f"{p.name}: no free cell for the break")


# The piano's rhythms, rows within a bar: a chord on the first beat and
# shuffled pushes after it.
T_COMPING = {
    "sparse": [0, 8],
    "comp": [0, 5, 8, 11],
    "push": [0, 2, 5, 6, 8, 11],
}


def t_piano(p, chords, style, level):
    """The chords struck in all three voices; they die away by themselves.
    The pattern's first chord sets the voices' level."""
    first = True
    for bar, c in enumerate(chords):
        for row in T_COMPING[style]:
            for v, ch in enumerate(T_PIANOS):
                p.strike(bar * T_BAR + row, ch, T_CHORDS[c][0][v], instrument_level(level) if first else 0)
            first = False


# (row, semitones over the root, rows) for one bar of bass.
T_BASS_STYLES = {
    "walk": [(0, 0, 3), (3, 7, 3), (6, 12, 3), (9, 10, 3)],
    "root": [(0, 0, 6), (6, 7, 6)],
    "hold": [(0, 0, 11)],
}


def t_bass(p, chords, style):
    for bar, c in enumerate(chords):
        for row, step, length in T_BASS_STYLES[style]:
            p.play(bar * T_BAR + row, T_BASS, up(T_CHORDS[c][1], step), length)


def t_organ(p, chords):
    """The organ holds one voice, struck again only when it moves."""
    notes = [T_CHORDS[c][2] for c in chords]
    bar = 0
    while bar < len(notes):
        end = bar + 1
        while end < len(notes) and notes[end] == notes[bar]:
            end += 1
        p.play(bar * T_BAR, T_ORGAN, notes[bar], (end - bar) * T_BAR - 1)
        bar = end


# One bar of drums: (row, drum, level as in carrier_level()).
T_DRUM_STYLES = {
    "none": [],
    "hats": [(r, T_HAT, 6 if r % 3 else 4) for r in (0, 2, 3, 5, 6, 8, 9, 11)],
    "shuffle": [(0, T_KICK, 0), (6, T_KICK, 1), (8, T_KICK, 3), (3, T_SNARE, 1), (9, T_SNARE, 1)] +
               [(r, T_HAT, 3 if r % 3 else 1) for r in (0, 2, 3, 5, 6, 8, 9, 11)],
    "turn": [(0, T_KICK, 0), (6, T_KICK, 1), (3, T_SNARE, 1), (8, T_SNARE, 4), (9, T_SNARE, 1),
             (10, T_SNARE, 3), (11, T_SNARE, 2)] + [(r, T_HAT, 3 if r % 3 else 1) for r in (0, 2, 3, 5, 6)],
}
T_DRUM_NOTES = {T_KICK: T_KICK_NOTE, T_SNARE: T_SNARE_NOTE, T_HAT: T_HAT_NOTE}


def t_drums(p, styles):
    for bar, style in enumerate(styles):
        for row, drum, level in T_DRUM_STYLES[style]:
            p.put(bar * T_BAR + row, drum, T_DRUM_NOTES[drum], carrier_level(level))


def t_lead(p, bars):
    """The horn, a bar at a time: (row, note, rows)."""
    for bar, notes in enumerate(bars):
        for row, name, length in notes:
            p.play(bar * T_BAR + row, T_HORN, name, length)


# The horn's tune over the verse, then its answer; rows within a bar.
T_TUNE_A = [
    [(0, "B4", 5), (5, "G4", 2), (8, "A4", 2), (10, "B4", 2)],
    [(0, "C5", 5), (5, "B4", 2), (8, "A4", 4)],
    [(0, "G4", 3), (3, "E4", 3), (6, "G4", 2), (8, "B4", 4)],
    [(0, "A4", 6), (6, "F#4", 5)],
]
T_TUNE_B = [
    [(0, "B4", 5), (5, "D5", 2), (8, "E5", 4)],
    [(0, "E5", 3), (3, "D5", 2), (5, "C5", 2), (8, "A4", 4)],
    [(0, "B4", 3), (3, "G4", 2), (5, "A4", 2), (8, "G4", 2), (10, "F#4", 2)],
    [(0, "E4", 11)],
]
# The bridge: up through C and D to the top, down onto E major.
T_TUNE_BRIDGE = [
    [(0, "E5", 5), (5, "D5", 2), (8, "C5", 2), (10, "E5", 2)],
    [(0, "F#5", 5), (5, "E5", 2), (8, "D5", 2), (10, "F#5", 2)],
    [(0, "G5", 6), (6, "F#5", 3), (9, "D5", 3)],
    [(0, "E5", 6), (6, "D5", 2), (8, "B4", 3)],
]
# The solo, plucked: triplet runs down the blues scale and back up, one
# note a row. Its first row takes the plucked sound, its last the horn
# again.
T_SOLO = [
    [(1, "E5"), (2, "D5"), (3, "B4"), (4, "A4"), (5, "A#4"), (6, "B4"), (8, "D5"), (10, "E5")],
    [(0, "G5"), (3, "A5"), (5, "G5"), (6, "E5"), (9, "D5")],
    [(0, "G5"), (1, "E5"), (2, "D5"), (3, "B4"), (4, "D5"), (5, "E5"), (6, "G5"), (7, "A5"), (8, "B5")],
    [(0, "A5"), (2, "F#5"), (4, "D#5"), (6, "B4")],
]
# The outro: the tune's first phrase, slower, onto a held E.
T_OUTRO = [
    [(0, "B4", 6), (6, "G4", 5)],
    [(0, "A4", 6), (6, "E4", 5)],
    [(0, "E4", 11)],
    [],
]


def t_solo(p):
    p.put(0, T_HORN, INSTRUMENT_CHANGE, T_PLUCK)
    for bar, notes in enumerate(T_SOLO):
        for row, name in notes:
            p.strike(bar * T_BAR + row, T_HORN, name)
    p.put(T_ROWS - 1, T_HORN, INSTRUMENT_CHANGE, T_HORN)


def t_make_patterns():
    P = [Pattern(f"tallow {i}") for i in range(9)]

    # 0: intro, the piano alone, then the hats; the speed set on its first row.
    p = P[0]
    t_piano(p, ["Em"] * 4, "sparse", 3)
    t_drums(p, ["none", "none", "hats", "hats"])
    p.put(0, T_BASS, 0, speed(3))

    # 1, 2: verse and answer.
    for p, tune, last in ((P[1], T_TUNE_A, "shuffle"), (P[2], T_TUNE_B, "turn")):
        t_piano(p, VERSE, "comp", 2)
        t_bass(p, VERSE, "walk")
        t_drums(p, ["shuffle", "shuffle", "shuffle", last])
        t_lead(p, tune)

    # 3: the bridge, the organ under it.
    p = P[3]
    t_piano(p, BRIDGE, "push", 2)
    t_bass(p, BRIDGE, "root")
    t_organ(p, BRIDGE)
    t_drums(p, ["shuffle", "shuffle", "shuffle", "turn"])
    t_lead(p, T_TUNE_BRIDGE)

    # 4, 5: the verse again, the organ holding the chords' tones under it.
    for p, tune, last in ((P[4], T_TUNE_A, "shuffle"), (P[5], T_TUNE_B, "turn")):
        t_piano(p, VERSE, "comp", 2)
        t_bass(p, VERSE, "walk")
        t_organ(p, VERSE)
        t_drums(p, ["shuffle", "shuffle", "shuffle", last])
        t_lead(p, tune)

    # 6: the solo.
    p = P[6]
    t_piano(p, VERSE, "push", 3)
    t_bass(p, VERSE, "walk")
    t_drums(p, ["shuffle", "shuffle", "shuffle", "turn"])
    t_solo(p)

    # 7: the break, drums out.
    p = P[7]
    t_bass(p, BREAK, "hold")
    t_organ(p, BREAK)
    t_piano(p, BREAK, "sparse", 4)

    # 8: the outro, thinning out into the intro's piano.
    p = P[8]
    t_piano(p, ["Em", "Am", "Em", "Em"], "sparse", 3)
    t_bass(p, ["Em", "Am", "Em", "Em"], "hold")
    t_drums(p, ["shuffle", "hats", "hats", "none"])
    t_lead(p, T_OUTRO)

    for p in P:
        t_finish(p)
    return P


T_ORDER = [0,            # intro
           1, 2,         # verse
           3,            # bridge
           4, 5,         # verse with the organ
           6,            # solo
           3,            # bridge
           7,            # break
           1, 2,         # verse
           8]            # outro, coming round to the intro
assert len(T_ORDER) == 12

T_PERCUSSIVE = {T_PIANO1, T_PIANO2, T_PIANO3, T_KICK, T_SNARE, T_HAT, T_PLUCK}


def make_tallow():
    """The module: instruments, order list, the nine patterns; no padding."""
    patterns = t_make_patterns()
    check_song(patterns, T_ORDER, T_PERCUSSIVE, T_ROWS)
    return module_bytes(T_SOUNDS, T_ORDER, patterns)

# ---------------------------------------------------------------------------
# Output
# ---------------------------------------------------------------------------

def module_bytes(sounds, order, patterns):
    """Instruments (the sounds in their slots, the other slots zero), the
    order list ended and filled with FFh, then the patterns."""
    instruments = bytearray(INSTRUMENTS * INSTRUMENT_BYTES)
    for slot, data in sounds.items():
        instruments[slot * INSTRUMENT_BYTES:(slot + 1) * INSTRUMENT_BYTES] = data
    orders = bytes(order) + bytes([ORDER_END] * (ORDER_BYTES - len(order)))
    return bytes(instruments) + orders + b"".join(p.encode() for p in patterns)


def make_module():
    patterns = make_patterns()
    check_song(patterns)
    module = module_bytes(SOUNDS, ORDER, patterns) + bytes(PADDING_BYTES)
    assert len(module) == MODULE_BYTES
    return module

HEADER_NOTE = "// Made by tools/make_music.py; edit that and run it again.\n"


def cpp_source(module):
    lines = [HEADER_NOTE,
             "// The intro's music: an HSC-Tracker module, 128 instruments of 12 bytes,\n"
             "// a 51-byte order list (24 positions, then FFh), 11 patterns of 64 rows x\n"
             "// 9 channels x 2 bytes, then 13 zero bytes.\n",
             '#include "music_module.h"\n\n',
             f"const uint8_t music_module[{len(module)}] = {{\n"]
    sections = [(0, "instruments"), (INSTRUMENTS * INSTRUMENT_BYTES, "order list")]
    base = INSTRUMENTS * INSTRUMENT_BYTES + ORDER_BYTES
    sections += [(base + i * PATTERN_BYTES, f"pattern {i}") for i in range(PATTERN_COUNT)]
    sections += [(base + PATTERN_COUNT * PATTERN_BYTES, "padding")]
    starts = dict(sections)
    pos = 0
    while pos < len(module):
        if pos in starts:
            lines.append(f"    // {starts[pos]}\n")
        stop = min(len(module), pos + 16, *[s for s in starts if s > pos] or [len(module)])
        lines.append("    " + ", ".join(f"0x{b:02x}" for b in module[pos:stop]) + ",\n")
        pos = stop
    lines.append("};\n")
    return "".join(lines)


def main(argv):
    parser = argparse.ArgumentParser(description="Makes the intro's music module, or the second board's.")
    parser.add_argument("--out", required=True, type=pathlib.Path,
                        help="folder for music.hsc and music_module.cpp (with --piece tallow: tallow.hsc)")
    parser.add_argument("--piece", choices=("lagoon", "tallow"), default="lagoon",
                        help="lagoon: the project's own intro's; tallow: the Ember Signal board's")
    args = parser.parse_args(argv)
    args.out.mkdir(parents=True, exist_ok=True)
    if args.piece == "tallow":
        (args.out / "tallow.hsc").write_bytes(make_tallow())
        return 0
    module = make_module()
    (args.out / "music.hsc").write_bytes(module)
    (args.out / "music_module.cpp").write_bytes(cpp_source(module).encode("ascii"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
