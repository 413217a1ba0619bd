#!/usr/bin/env python3
"""A DOS executable in Debian's DOS emulator (the dosbox package) under
Xvfb, the second PC of the DOS executables' checks: it runs at the
emulator's full speed with BBSCOUNT=N, is broken after N retraces as by
Ctrl-Break, and must have counted them all (TIMING.TXT), end with the given
exit code, and leave a DOS prompt that still works after it (the vectors it
changed put back: the batch goes on to write the exit code). The ticks the
retraces took are printed, not judged: how fast the emulator runs depends on
the host's load (bench/dos_cycles.py measures the speed a program needs).

  debian_pc.py --exe build/INTRO.EXE --retraces 400 --exit-code 1
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time


def exit_code_batch():
    lines = []

    def tree(lo, hi):
        if lo == hi:
            lines.extend([f'ECHO {lo}>EXIT.TXT', 'GOTO END'])
            return
        mid = (lo + hi + 1) // 2
        lines.append(f'IF ERRORLEVEL {mid} GOTO L{mid}_{hi}')
        tree(lo, mid - 1)
        lines.append(f':L{mid}_{hi}')
        tree(mid, hi)

    tree(0, 255)
    lines.append(':END')
    return '\r\n'.join(lines) + '\r\n'


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--exe', required=True)
    p.add_argument('--retraces', type=int, default=400)
    p.add_argument('--exit-code', type=int, required=True)
    a = p.parse_args()
    work = tempfile.mkdtemp(prefix='debian-pc-')
    try:
        name = os.path.basename(a.exe)
        shutil.copy(a.exe, os.path.join(work, name))
        with open(os.path.join(work, 'EXITCODE.BAT'), 'w', newline='') as f:
            f.write(exit_code_batch())
        with open(os.path.join(work, 'pc.conf'), 'w') as f:
            f.write(f'[sdl]\noutput=surface\n[cpu]\ncycles=max\n[autoexec]\nmount c "{work}"\nc:\n'
                    f'set BBSCOUNT={a.retraces}\n{name[:-4]} > NUL\nCALL EXITCODE.BAT\nexit\n')
        env = dict(os.environ, SDL_AUDIODRIVER='dummy')
        for _ in range(6):  # xvfb-run -a can lose a race for a display number
            subprocess.run(['xvfb-run', '-a', 'dosbox', '-conf', os.path.join(work, 'pc.conf')], env=env,
                           capture_output=True, timeout=a.retraces / 5 + 180)
            if os.path.exists(os.path.join(work, 'EXIT.TXT')):
                break
            time.sleep(2)
        problems = []
        exit_txt = os.path.join(work, 'EXIT.TXT')
        code = int(open(exit_txt).read()) if os.path.exists(exit_txt) else None
        if code != a.exit_code:
            problems.append(f'exit code {code}, not {a.exit_code}')
        timing = os.path.join(work, 'TIMING.TXT')
        ticks = [int(line.split()[3]) for line in open(timing)] if os.path.exists(timing) else []
        steps = [b - x for x, b in zip([0] + ticks, ticks)]
        print(f'{name} in Debian\'s DOS emulator: exit code {code}, ticks a hundred retraces {steps}')
        if len(steps) != a.retraces // 100:
            problems.append(f'TIMING.TXT has {len(steps)} hundreds, not {a.retraces // 100}')
        for why in problems:
            print('FAIL', why)
        return 1 if problems else 0
    finally:
        shutil.rmtree(work)


if __name__ == '__main__':
    sys.exit(main())
