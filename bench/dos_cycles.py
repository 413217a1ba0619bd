#!/usr/bin/env python3
"""The lowest fixed CPU speed at which a DOS executable keeps its timing,
in Debian's DOS emulator (the dosbox package) under Xvfb.

The executable runs with BBSCOUNT=N (dos/real/runtime.cpp): it ends after
N retraces it has seen begin and writes the BIOS timer ticks at every
hundredth. A program that keeps its timing sees every retrace: a hundred
take 26 ticks at 70.086 Hz (100 / 70.086 x 18.2065 = 25.98; 30 at the
480-line modes' 59.713 Hz, --hz). The search runs it at fixed cycles (the
emulator's instructions a millisecond) and halves the range until it finds
the lowest speed at which every hundred retraces but the skipped ones (a
one-time load behind a black screen) take at most one tick more.

  bench/dos_cycles.py build/INTRO.EXE [--retraces 1200] [--skip 2]
                      [--low 1000] [--high 40000] [--at 3000] [--hz 70.086]
                      [--args "3"]

--args gives the command tail (the gallery's mode). --at N only runs at N cycles (and at "auto", the emulator's default, which
is 3000 in real mode) and prints the ticks. Runs take real time: about
N / 70 seconds each. Prints one line per run and the result.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

BIOS_HZ = 18.2065
SLACK = 1


def run(exe, cycles, retraces, work, args=''):
    for f in os.listdir(work):
        if f.upper() == 'TIMING.TXT':
            os.remove(os.path.join(work, f))
    conf = os.path.join(work, 'bench.conf')
    name = os.path.basename(exe)[:-4]
    with open(conf, 'w') as f:
        f.write(f'[sdl]\noutput=surface\n[cpu]\ncore=normal\ncycles={cycles}\n'
                f'[autoexec]\nmount c "{work}"\nc:\nset BBSCOUNT={retraces}\n{" ".join([name, args]).strip()} > NUL\nexit\n')
    env = dict(os.environ, SDL_AUDIODRIVER='dummy')
    for attempt in range(6):  # xvfb-run -a can lose a race for a display number
        subprocess.run(['xvfb-run', '-a', 'dosbox', '-conf', conf], env=env, capture_output=True,
                       timeout=retraces / 5 + 120)
        path = os.path.join(work, 'TIMING.TXT')
        if os.path.exists(path):
            ticks = []
            for line in open(path):
                parts = line.split()
                if len(parts) == 4:
                    ticks.append(int(parts[3]))
            return ticks
        time.sleep(2)
    sys.exit(f'no TIMING.TXT from {exe} at cycles {cycles}')


def kept(ticks, skip, hz):
    steps = [b - a for a, b in zip([0] + ticks, ticks)]
    limit = round(100 / hz * BIOS_HZ) + SLACK
    return all(s <= limit for i, s in enumerate(steps, 1) if i not in skip), steps


def main():
    p = argparse.ArgumentParser()
    p.add_argument('exe')
    p.add_argument('--retraces', type=int, default=1200)
    p.add_argument('--skip', default='', help='hundreds not judged (1-based, comma-separated)')
    p.add_argument('--low', type=int, default=1000)
    p.add_argument('--high', type=int, default=40000)
    p.add_argument('--at', type=int)
    p.add_argument('--hz', type=float, default=70.086, help="the mode's refresh rate (59.713 for 480-line modes)")
    p.add_argument('--args', default='', help='the command tail')
    a = p.parse_args()
    skip = {int(s) for s in a.skip.split(',') if s}
    work = tempfile.mkdtemp(prefix='dos-cycles-')
    try:
        shutil.copy(a.exe, os.path.join(work, os.path.basename(a.exe)))
        if a.at:
            for cycles in (f'fixed {a.at}', 'auto'):
                ok, steps = kept(run(a.exe, cycles, a.retraces, work, a.args), skip, a.hz)
                print(f'cycles={cycles}: ticks a hundred retraces {steps}: {"keeps" if ok else "loses"} its timing')
            return 0
        low, high = a.low, a.high
        ok, steps = kept(run(a.exe, f'fixed {high}', a.retraces, work, a.args), skip, a.hz)
        print(f'cycles={high}: {steps} {"kept" if ok else "lost"}')
        if not ok:
            sys.exit(f'{a.exe} loses its timing even at {high} cycles')
        while high - low > max(250, low // 20):
            mid = (low + high) // 2
            ok, steps = kept(run(a.exe, f'fixed {mid}', a.retraces, work, a.args), skip, a.hz)
            print(f'cycles={mid}: {steps} {"kept" if ok else "lost"}', flush=True)
            if ok:
                high = mid
            else:
                low = mid
        print(f'{" ".join([os.path.basename(a.exe), a.args]).strip()}: keeps its timing from {high} cycles (loses it at {low})')
    finally:
        shutil.rmtree(work)
    return 0


if __name__ == '__main__':
    sys.exit(main())
