#!/usr/bin/env python3
"""A program's DOS executable in the Node emulator against the program on
our machine: the pictures at the same stages pixel for pixel, the text it
writes to standard output byte for byte, and the exit code.

A stage is a count of vertical retraces the program has seen begin. On our
machine a first headless run writes the bus trace, which gives the time of
each such retrace (a read of input status 1 with the retrace bit set after
one without); a second run saves the frame finished at each stage's retrace,
or the frame after it when the program moved the start address (or the
panning) for that retrace to latch. A program that changes the picture
while the beam draws it (--hold) is held there instead, as the executable
is: the Pause key at the stage's retrace, a frame drawn whole while held,
and a key that lets it go on (each stage in a run of its own: the hold
puts its later retraces off).
The executable runs with BBSSTOP set to the same counts and holds still at
each while its picture is taken (dos/real/runtime.cpp), in the Node
emulator (node_pc.js) or, with --pc debian, in Debian's DOS emulator under
Xvfb (debian_pc.py). Frames are compared
pixel for pixel as DAC values (6 bits a component; the emulator may show a
mode's pixels doubled, which is undone first).

  exe_compare.py --machine build/gallery --exe build/GALLERY.EXE --args 3
                 --stops 100,300 --quit-after esc --work DIR [--stdout]
                 [--pc node|debian] [--stop-alone] [--hold] [--cycles N] [--split-colour R,G,B]
"""
import argparse
import json
import os
import re
import subprocess
import sys

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
NODE_PC = os.path.join(HERE, 'node_pc.js')
# The Node emulator's key codes for the keys a test presses.
NODE_KEYS = {'esc': 256, 'space': 32, 'enter': 257}
TRACE_LINE = re.compile(r'^\s*([0-9.]+) us\s+in\s+03DAh -> ([0-9A-F]{2})h', re.M)
VERTICAL_RETRACE = 0x08


START_ADDRESS = (0x0C, 0x0D)   # CRTC start address high and low
PORT_LINE = re.compile(r'^\s*([0-9.]+) us\s+(in|out|outw)\s+(03DAh|03D4h|03C0h) (?:->|<-) ([0-9A-F]+)h')


def retrace_times(trace_path, counts):
    """For each n: the seconds of the program's n-th seen retrace start, and
    whether the start address was written since the retrace before it (a
    page flip or a pan that this retrace latches)."""
    wanted = set(counts)
    found = {}
    seen = 0
    was = False
    moved = False
    with open(trace_path) as f:
        for line in f:
            m = PORT_LINE.match(line)
            if not m:
                continue
            kind, port, value = m.group(2), m.group(3), int(m.group(4), 16)
            if port == '03DAh':
                now = bool(value & VERTICAL_RETRACE)
                if now and not was:
                    seen += 1
                    if seen in wanted:
                        found[seen] = (float(m.group(1)) / 1e6, moved)
                        if len(found) == len(wanted):
                            break
                    moved = False
                was = now
            elif port == '03D4h':
                # The index of a start address register selected (OUT) or
                # written with its value (OUTW).
                if value & 0xFF in START_ADDRESS:
                    moved = True
            elif port == '03C0h':
                moved = True  # the attribute controller: the pixel panning
    missing = [n for n in sorted(wanted) if n not in found]
    if missing:
        sys.exit(f'our machine: the program saw only {seen} retraces, not {missing}')
    return found


def dac_pixels(img):
    """The picture as 6-bit DAC components, row by row."""
    return [tuple(c >> 2 for c in p[:3]) for p in img.getdata()]


def undo_doubling(img, width, height):
    """The emulator's picture at the mode's own size, if every doubled pixel
    is a plain copy; None otherwise."""
    fx, fy = img.width // width, img.height // height
    if (fx * width, fy * height) != (img.width, img.height):
        return None
    if (fx, fy) == (1, 1):
        return img
    small = img.resize((width, height), Image.NEAREST)
    if small.resize(img.size, Image.NEAREST).tobytes() != img.tobytes():
        return None
    return small


def split_line(pixels, width, colour):
    """The first scan line wholly in the split panel's colour, or None."""
    for y in range(len(pixels) // width):
        if all(p == colour for p in pixels[y * width:(y + 1) * width]):
            return y
    return None


def compare_split(ours, theirs, colour, label):
    """A split screen at the scan line: the picture above the higher of
    the two splits and the panel from each side's own split down, the lines
    between them left out (see --split-colour)."""
    lines = max(ours.height, theirs.height)
    if ours.width != theirs.width or lines % ours.height or lines % theirs.height:
        return f'{label}: sizes differ: ours {ours.width}x{ours.height}, the emulator\'s {theirs.width}x{theirs.height}'
    width = ours.width
    a = dac_pixels(ours.resize((width, lines), Image.NEAREST))
    b = dac_pixels(theirs.resize((width, lines), Image.NEAREST))
    sa, sb = split_line(a, width, colour), split_line(b, width, colour)
    if sa is None or sb is None:
        return f'{label}: no split panel: ours at {sa}, the emulator\'s at {sb}'
    top = min(sa, sb)
    panel = lines - max(sa, sb)
    for name, first_a, first_b, count in (('above the split', 0, 0, top), ('the panel', sa, sb, panel)):
        for y in range(count):
            ra = a[(first_a + y) * width:(first_a + y + 1) * width]
            rb = b[(first_b + y) * width:(first_b + y + 1) * width]
            if ra != rb:
                x = next(i for i in range(width) if ra[i] != rb[i])
                return (f'{label}: {name}, its scan line {y} differs at x {x}: ours {ra[x]}, the emulator\'s {rb[x]} '
                        f'(the split at scan line {sa} in ours, {sb} in the emulator\'s)')
    print(f'{label}: the split at scan line {sa} in ours, {sb} in the emulator\'s')
    return None


def compare_frames(ours_png, theirs_rgba, theirs_json, label, split_colour=None):
    ours = Image.open(ours_png).convert('RGB')
    size = json.load(open(theirs_json))
    theirs = Image.frombytes('RGBA', (size['width'], size['height']), open(theirs_rgba, 'rb').read()).convert('RGB')
    theirs.save(theirs_rgba[:-5] + '.png')
    if split_colour:
        return compare_split(ours, theirs, split_colour, label)
    # Either may show the mode's pixels doubled (our machine scans a
    # double-scanned line twice, the emulator may double a column): both at
    # the smaller size.
    width, height = min(ours.width, theirs.width), min(ours.height, theirs.height)
    ours_plain, theirs_plain = undo_doubling(ours, width, height), undo_doubling(theirs, width, height)
    if ours_plain is None or theirs_plain is None:
        return f'{label}: sizes differ: ours {ours.width}x{ours.height}, the emulator\'s {theirs.width}x{theirs.height}'
    ours = ours_plain
    a, b = dac_pixels(ours), dac_pixels(theirs_plain)
    diff = [i for i in range(len(a)) if a[i] != b[i]]
    if diff:
        i = diff[0]
        return (f'{label}: {len(diff)} pixels differ, the first at ({i % ours.width}, {i // ours.width}): '
                f'ours {a[i]}, the emulator\'s {b[i]} (DAC values)')
    return None


def node_job(work, job):
    """Runs a job in the Node emulator (node_pc.js); its result."""
    job_path = os.path.join(work, 'job.json')
    with open(job_path, 'w') as f:
        json.dump(job, f)
    r = subprocess.run(['node', NODE_PC, job_path], capture_output=True, text=True)
    lines = r.stdout.strip().splitlines()
    if r.returncode != 0 or not lines:
        sys.exit(f'the Node emulator: {r.stdout[-500:]} {r.stderr[-500:]}')
    result = json.loads(lines[-1])
    print(f'the Node emulator: {result}')
    return result


def pc_job(pc, work, job):
    """Runs a job in the chosen emulator; its result."""
    if pc == 'node':
        return node_job(work, job)
    sys.path.insert(0, HERE)
    import debian_pc
    result = debian_pc.run_job(job)
    print(f'Debian\'s DOS emulator: {result}')
    if not result['ok']:
        sys.exit(f'Debian\'s DOS emulator: {result["error"]}')
    return result


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--machine', required=True, help='the program on our machine')
    p.add_argument('--exe', required=True, help='its DOS executable')
    p.add_argument('--args', default='', help='the command tail')
    p.add_argument('--stops', default='', help='retrace counts, comma-separated')
    p.add_argument('--quit-after', default='esc', help='keys after the last stage (comma-separated)')
    p.add_argument('--stdout', action='store_true', help='compare what it writes to standard output')
    p.add_argument('--exit-code', type=int, default=0)
    p.add_argument('--fonts-exe', help='the ROM font dump (FONTDUMP.EXE): our machine then uses the emulator\'s fonts')
    p.add_argument('--after-moves', action='store_true', help='a stage whose retrace latches a moved start address: the frame after it')
    p.add_argument('--stop-alone', action='store_true',
                   help='each stage in a run of its own: a program that races the beam loses its hold on it at a '
                        'stop, and sees its retraces counted off by one after it')
    p.add_argument('--hold', action='store_true',
                   help='our machine holds the program at each stage (the Pause key) and the reference is a frame '
                        'drawn while held, as the executable holds at a stop: for a program that races the beam')
    p.add_argument('--cycles', help='the emulator\'s fixed speed (its cycles setting; default max)')
    p.add_argument('--split-colour', metavar='R,G,B',
                   help='a split screen whose panel starts with a line of this DAC colour: compared at the scan line, '
                        'the picture above both splits and the panel from each side\'s own split (the split itself '
                        'may differ: an emulator that shows doubled rows as single lines starts the panel at a row)')
    p.add_argument('--pc', choices=('node', 'debian'), default='node', help='the emulator the executable runs in')
    p.add_argument('--work', required=True)
    a = p.parse_args()

    os.makedirs(a.work, exist_ok=True)
    stops = [int(s) for s in a.stops.split(',') if s]
    split_colour = tuple(int(c) for c in a.split_colour.split(',')) if a.split_colour else None
    keys = [k for k in a.quit_after.split(',') if k]
    tail = a.args.split()
    dos_name = os.path.basename(a.exe)[:-4]

    fonts = []
    if a.fonts_exe:
        fonts_bin = os.path.join(a.work, 'dos-FONTS.BIN')
        pc_job(a.pc, a.work, {'files': [a.fonts_exe], 'command': 'FONTDUMP > FONTS.BIN', 'shots': os.path.join(a.work, 'dos'),
                          'read': ['FONTS.BIN'], 'timeout': 300})
        fonts = ['--rom-fonts', fonts_bin]

    # Our machine: the trace, then the frames and what it writes.
    trace = os.path.join(a.work, 'trace.txt')
    # The keys come once the last stage has passed: its time is known only
    # from the trace, so the first run gets them late enough by a rough
    # bound (the retraces come at 70 a second) and the second at the stage.
    times = {}
    last = 0.0
    if stops:
        late = max(stops) / 60.0 + 2.0
        key_times = ','.join(f'{k}@{late + i:.3f}' for i, k in enumerate(keys))
        subprocess.run([a.machine, *tail, '--headless', '-q', '--no-prompt', *fonts, '--keys', key_times,
                        '--trace-io', trace],
                       capture_output=True)
        times = retrace_times(trace, stops)
        os.remove(trace)
        last = times[max(stops)][0]
    stdout_path = os.path.join(a.work, 'ours-stdout.txt')
    problems = []

    def run_ours(key_items, shots):
        with open(stdout_path, 'wb') as out:
            r = subprocess.run([a.machine, *tail, '--headless', '-q', '--no-prompt', '--dos-redirect', '--raw-stdout',
                                *fonts, '--keys', ','.join(key_items) or 'esc@600', *shots],
                               stdout=out, stderr=subprocess.PIPE)
        if r.returncode != a.exit_code:
            problems.append(f'our machine: exit code {r.returncode}, not {a.exit_code}: {r.stderr.decode()[-300:]}')

    def shot(at, n):
        return ['--screenshot', f'{at:.7f}:{os.path.join(a.work, f"ours-{n}.png")}']

    if a.hold:
        # The Pause key just before the program sees the stage's retrace
        # begin (it is polling for it: nothing changes in between), the
        # picture from the frame that starts after a frame's time on (70 a
        # second), then a key that ends the hold (it reaches no program).
        for n in stops:
            at = times[n][0]
            quits = [f'{k}@{at + 0.2 + 0.5 * i:.6f}' for i, k in enumerate(keys)]
            run_ours([f'pause@{at - 1e-6:.7f}', f'space@{at + 0.1:.6f}', *quits], shot(at + 0.05, n))
    else:
        shots = []
        for n in stops:
            # The executable holds at the retrace, with what the program has
            # drawn before it and the start address that retrace latched: the
            # frame finished at it, or the one after when it latched a new start.
            at, moved = times[n]
            shots += shot(at + 1e-6 if moved and a.after_moves else at - 1e-6, n)
        run_ours([f'{k}@{last + 0.05 + 0.5 * i:.6f}' for i, k in enumerate(keys)], shots)

    # The executable in the emulator: all stages in one run, or each in a
    # run of its own (--stop-alone).
    command = f'{dos_name} {a.args}'.strip()
    if a.stdout:
        command += ' > STDOUT.TXT'
    runs = [[n] for n in stops] if a.stop_alone and stops else [stops]
    for run_stops in runs:
        job = {'files': [a.exe], 'command': command, 'stops': run_stops, 'shots': os.path.join(a.work, 'dos'),
               'keys': [NODE_KEYS[k] for k in keys], 'read': ['STDOUT.TXT'] if a.stdout else [], 'timeout': 600}
        if a.cycles:
            job['cycles'] = a.cycles
        result = pc_job(a.pc, a.work, job)
        if result['exit_code'] != a.exit_code:
            problems.append(f'the executable: exit code {result["exit_code"]}, not {a.exit_code}')

    for n in stops:
        why = compare_frames(os.path.join(a.work, f'ours-{n}.png'), os.path.join(a.work, f'dos-{n}.rgba'),
                             os.path.join(a.work, f'dos-{n}.json'), f'stage {n}', split_colour)
        if why:
            problems.append(why)
        else:
            print(f'stage {n}: the same picture')
    if a.stdout:
        ours = open(stdout_path, 'rb').read()
        theirs_path = os.path.join(a.work, 'dos-STDOUT.TXT')
        theirs = open(theirs_path, 'rb').read() if os.path.exists(theirs_path) else b''
        if ours != theirs:
            at = next((i for i in range(min(len(ours), len(theirs))) if ours[i] != theirs[i]), min(len(ours), len(theirs)))
            problems.append(f'standard output differs at byte {at}: ours {ours[at:at + 40]!r}, '
                            f'the executable\'s {theirs[at:at + 40]!r} ({len(ours)} and {len(theirs)} bytes)')
        else:
            print(f'standard output: the same {len(ours)} bytes')
    for why in problems:
        print('FAIL', why)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
