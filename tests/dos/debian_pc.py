#!/usr/bin/env python3
"""A DOS executable in Debian's DOS emulator (the dosbox package) under
Xvfb, the second PC of the DOS executables' checks.

As a test of its own it runs the executable at the emulator's full speed
with BBSCOUNT=N: the program is broken after N retraces as by Ctrl-Break,
and must have counted them all (TIMING.TXT), end with the given exit code,
and leave a DOS prompt that still works after it (the vectors it changed
put back: the batch goes on to write the exit code). The ticks the
retraces took are printed, not judged: how fast the emulator runs depends
on the host's load (bench/dos_cycles.py measures the speed a program needs).

  debian_pc.py --exe build/INTRO.EXE --retraces 400 --exit-code 1

run_job(job) runs a job of tests/dos/node_pc.js's form (files, command,
stops, shots, keys, read, timeout) here instead, for exe_compare.py --pc
debian: at each stop (BBSSTOP, dos/real/runtime.cpp) the emulator's own
screenshot (Ctrl-F5, pressed with xdotool like every key) is written as
SHOTS-N.rgba and SHOTS-N.json, then a key lets the program go on; after
the last stop the keys are pressed, one a second, until the program ends.
"""
import argparse
import glob
import json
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


# The Node emulator's key codes (node_pc.js) as X key names.
X_KEYS = {256: 'Escape', 32: 'space', 257: 'Return'}
SCREEN = '1024x768x24'
STILL_SECONDS = 0.3  # a few of the emulator's frames of the still picture
START_ATTEMPTS = 6
START_SECONDS = 5  # an emulator that cannot open its display ends well within it


def start_display(log):
    """An Xvfb of our own, on a display number it picks, that a client can
    reach; (process, DISPLAY), or (None, None) when it never could. The
    server's own messages go to LOG."""
    r, w = os.pipe()
    with open(log, 'ab') as out:
        xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(w), '-screen', '0', SCREEN, '-nocursor', '-nolisten', 'tcp'],
                                pass_fds=(w,), stdout=out, stderr=out)
    os.close(w)
    number = b''
    while not number.endswith(b'\n'):
        chunk = os.read(r, 16)
        if not chunk:
            break
        number += chunk
    os.close(r)
    if not number.strip():
        xvfb.kill()
        xvfb.wait()
        return None, None
    display = ':' + number.decode().strip()
    # A display that has only just come up can still turn a client away on
    # a loaded machine: the emulator is started once a client got in.
    reached = time.time() + START_SECONDS
    while time.time() < reached and xvfb.poll() is None:
        if subprocess.run(['xdotool', 'getdisplaygeometry'], env=dict(os.environ, DISPLAY=display),
                          capture_output=True).returncode == 0:
            return xvfb, display
        time.sleep(0.2)
    xvfb.kill()
    xvfb.wait()
    return None, None


def read_text(path):
    try:
        with open(path, 'rb') as f:
            return f.read()
    except OSError:
        return None


def run_job(job):
    """The job of node_pc.js's form in Debian's DOS emulator; its result."""
    from PIL import Image

    work = tempfile.mkdtemp(prefix='debian-pc-')
    drive, captures = os.path.join(work, 'c'), os.path.join(work, 'capture')
    os.makedirs(drive)
    os.makedirs(captures)
    xvfb = dosbox = None
    result = {'ok': True, 'stops': [], 'exit_code': None, 'files': {}}
    try:
        for f in job['files']:
            shutil.copy(f, os.path.join(drive, os.path.basename(f).upper()))
        stops = job.get('stops', [])
        run = ['@ECHO OFF']
        if stops:
            run.append('SET BBSSTOP=' + ','.join(str(n) for n in stops))
        run += ['CLS', job['command'], 'CALL EXITCODE.BAT', 'ECHO done>DONE.TXT']
        with open(os.path.join(drive, 'RUN.BAT'), 'w', newline='') as f:
            f.write('\r\n'.join(run) + '\r\n')
        with open(os.path.join(drive, 'EXITCODE.BAT'), 'w', newline='') as f:
            f.write(exit_code_batch())
        conf = os.path.join(work, 'pc.conf')
        with open(conf, 'w') as f:
            f.write(f'[sdl]\noutput=surface\n[render]\nscaler=none\naspect=false\n[dosbox]\ncaptures={captures}\n'
                    f'[cpu]\ncycles={job.get("cycles", "max")}\n[autoexec]\nmount c "{drive}"\nc:\nRUN.BAT\nexit\n')
        deadline = time.time() + job.get('timeout', 300)
        log = os.path.join(work, 'dosbox.log')
        # The emulator can fail to open a display that has only just come
        # up, on a loaded machine: then it ends at once, before the batch
        # has written a file, and is started again on a new display, a
        # little later each time.
        xvfb_log = os.path.join(work, 'xvfb.log')
        for attempt in range(START_ATTEMPTS):
            xvfb, display = start_display(xvfb_log)
            if xvfb is None:
                print(f'Xvfb gave no display a client could reach ({read_text(xvfb_log)[-200:]!r}): again',
                      file=sys.stderr)
                time.sleep(1 + attempt)
                continue
            env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER='dummy')
            with open(log, 'wb') as out:
                dosbox = subprocess.Popen(['dosbox', '-conf', conf], env=env, stdout=out, stderr=subprocess.STDOUT)
            started = time.time()
            while dosbox.poll() is None and time.time() < started + START_SECONDS and \
                    not any(os.path.exists(os.path.join(drive, f)) for f in ('STOP.TXT', 'DONE.TXT')):
                time.sleep(0.1)
            if dosbox.poll() is None or os.path.exists(os.path.join(drive, 'DONE.TXT')):
                break
            print(f'the emulator ended at its start ({read_text(log)[-200:]!r}): again', file=sys.stderr)
            xvfb.kill()
            xvfb.wait()
            time.sleep(1 + attempt)
        if dosbox is None:
            return {'ok': False, 'error': f'no display came up in {START_ATTEMPTS} tries',
                    'stops': [], 'exit_code': None}

        def xdotool(*args):
            # The pointer over the emulator's window, so that the keys go to it.
            subprocess.run(['xdotool', 'mousemove', '8', '8', *args], env=env, check=True, capture_output=True)

        def fail(message):
            if dosbox.poll() is not None:
                message += f' (the emulator ended: {read_text(log)[-300:]!r})'
            return {'ok': False, 'error': message, **{k: result[k] for k in ('stops', 'exit_code')}}

        def gone():
            return dosbox.poll() is not None and read_text(os.path.join(drive, 'DONE.TXT')) is None

        for n in stops:
            while True:
                text = read_text(os.path.join(drive, 'STOP.TXT'))
                if text and text.split() and int(text.split()[0]) == n:
                    break
                if read_text(os.path.join(drive, 'DONE.TXT')) is not None:
                    return fail(f'the program ended before stop {n}')
                if time.time() > deadline or gone():
                    return fail(f'no stop {n} in time')
                time.sleep(0.05)
            time.sleep(STILL_SECONDS)
            before = set(glob.glob(os.path.join(captures, '*.png')))
            xdotool('key', 'ctrl+F5')
            shot = None
            while shot is None and time.time() < deadline:
                time.sleep(0.1)
                new = set(glob.glob(os.path.join(captures, '*.png'))) - before
                for path in new:
                    try:
                        shot = Image.open(path).convert('RGBA')
                        shot.load()
                    except OSError:  # still being written
                        shot = None
            if shot is None:
                return fail(f'no screenshot at stop {n}')
            with open(f'{job["shots"]}-{n}.rgba', 'wb') as f:
                f.write(shot.tobytes())
            with open(f'{job["shots"]}-{n}.json', 'w') as f:
                json.dump({'width': shot.width, 'height': shot.height}, f)
            result['stops'].append(n)
            xdotool('key', 'space')
            while os.path.exists(os.path.join(drive, 'STOP.TXT')) and time.time() < deadline:
                time.sleep(0.05)
        keys = job.get('keys', [])
        i = 0
        while read_text(os.path.join(drive, 'DONE.TXT')) is None:
            if time.time() > deadline or gone():
                return fail('the program did not end in time')
            if i % 10 == 0 and i // 10 < len(keys):
                xdotool('key', X_KEYS[keys[i // 10]])
            time.sleep(0.1)
            i += 1
        code = read_text(os.path.join(drive, 'EXIT.TXT'))
        result['exit_code'] = int(code) if code and code.strip() else None
        for name in job.get('read', []):
            data = read_text(os.path.join(drive, name))
            if data is not None:
                with open(f'{job["shots"]}-{name}', 'wb') as f:
                    f.write(data)
                result['files'][name] = len(data)
        return result
    finally:
        for proc in (dosbox, xvfb):
            if proc is not None:
                proc.kill()
                proc.wait()
        shutil.rmtree(work)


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
