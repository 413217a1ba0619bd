#!/usr/bin/env python3
"""Builds and runs the code of a guide, as a reader of it would.

Every ```cpp and ```cmake block of the guide is a file of a small project.
Its first line names the file ("// myfx/myfx.cpp - ...", "# myfx/
CMakeLists.txt"); a block whose first line ends in "(continued)" is added
to the end of the file it names. The first folder of the path is the
project. Each project is configured against an installed copy of this
repository (--prefix), built with warnings as errors, its own tests run
(ctest), and each program in it (a block defining "int NAME_main(") run
headless with Esc scripted, into a GIF: it must end by itself with status
0. Sources of a project that its CMakeLists.txt does not name are
compiled too, as an object library against the program-side libraries.

Every ```sheet block is a tracker sheet (docs/your-own-music.md), its
first line a comment naming the file ("# mytune/mytune.txt - ..."): it is
made into a module by hsc_from_text (--hsc-from-text), which must say
nothing, and played once by hsc_play (--hsc-play) into a WAV that must
hold sound.

Blocks of other languages (shell commands) are not run; a cpp, cmake or
sheet block without a file name is an error, so that nothing in the guide
goes unchecked.

    guide_check.py --guide docs/your-own-effect.md --prefix STAGE --work DIR
    guide_check.py --guide docs/your-own-music.md --work DIR --hsc-from-text T --hsc-play P
"""
import argparse
import array
import math
import os
import re
import shutil
import subprocess
import sys
import wave

WARNINGS = "-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Werror"
FENCE = re.compile(r"^```(\w*)\s*$")
NAME = {"cpp": re.compile(r"^//\s*(\S+)(.*)$"), "cmake": re.compile(r"^#\s*(\S+)(.*)$"),
        "sheet": re.compile(r"^#\s*(\S+)(.*)$")}
# A played sheet must be louder than this somewhere (RMS of the whole WAV, dBFS).
SILENCE_DBFS = -50.0
PROGRAM = re.compile(r"^int\s+(\w+)_main\s*\([^;]*$", re.M)


def blocks(text):
    """(language, first line number, lines) of each fenced block."""
    out, lines, lang, start = [], [], None, 0
    for number, line in enumerate(text.splitlines(), 1):
        m = FENCE.match(line)
        if lang is None and m:
            lang, start, lines = m.group(1), number + 1, []
        elif lang is not None and line.strip() == "```":
            out.append((lang, start, lines))
            lang = None
        elif lang is not None:
            lines.append(line)
    if lang is not None:
        sys.exit(f"guide: the block at line {start} is not closed")
    return out


def project_files(guide, kinds):
    """{path: text} of every file the guide's blocks of the kinds make."""
    files = {}
    for lang, start, lines in blocks(guide):
        if lang not in kinds:
            continue
        m = NAME[lang].match(lines[0]) if lines else None
        if not m or "/" not in m.group(1):
            sys.exit(f"guide: the {lang} block at line {start} does not name its file in its first line")
        path, rest = m.group(1), m.group(2)
        body = "\n".join(lines) + "\n"
        if "(continued)" in rest:
            if path not in files:
                sys.exit(f"guide: line {start} continues {path}, which no block before it starts")
            files[path] += "\n" + body
        else:
            if path in files:
                sys.exit(f"guide: line {start} starts {path} a second time")
            files[path] = body
    return files


def run(cmd, cwd=None, env=None):
    print("+", " ".join(cmd), flush=True)
    result = subprocess.run(cmd, cwd=cwd, env=env)
    if result.returncode != 0:
        sys.exit(f"guide: '{' '.join(cmd)}' failed with status {result.returncode}")


def rms_dbfs(path):
    """The RMS level of a 16-bit WAV file, in dBFS (-inf for silence)."""
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2 or w.getnframes() == 0:
            sys.exit(f"guide: {path} is not 16-bit sound")
        samples = array.array("h", w.readframes(w.getnframes()))
    if sys.byteorder == "big":
        samples.byteswap()
    mean_square = sum(v * v for v in samples) / len(samples)
    return 10 * math.log10(mean_square / 32768 ** 2) if mean_square else -math.inf


def check_sheets(sheets, args):
    """Makes each sheet a module and plays it into a WAV."""
    if not (args.hsc_from_text and args.hsc_play):
        sys.exit("guide: the guide has sheets: give --hsc-from-text and --hsc-play")
    for path in sorted(sheets):
        full = os.path.join(args.work, "src", path)
        stem = os.path.splitext(os.path.basename(path))[0]
        module, wav = os.path.join(args.work, stem + ".hsc"), os.path.join(args.work, stem + ".wav")
        print("+", args.hsc_from_text, full, module, flush=True)
        r = subprocess.run([args.hsc_from_text, full, module], capture_output=True, text=True)
        if r.returncode != 0 or r.stderr:
            sys.exit(f"guide: {path}: hsc_from_text says (status {r.returncode}):\n{r.stderr}")
        run([args.hsc_play, full, wav, "-q"], cwd=args.work)
        level = rms_dbfs(wav)
        if level < SILENCE_DBFS:
            sys.exit(f"guide: {path} played silent ({level:.1f} dBFS)")
        print(f"guide: {path}: {os.path.getsize(module)} bytes of module, played at {level:.1f} dBFS RMS", flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--guide", required=True)
    ap.add_argument("--prefix", help="an installed copy of the project (for the guide's code)")
    ap.add_argument("--work", required=True, help="a scratch directory (emptied)")
    ap.add_argument("--cmake", default="cmake")
    ap.add_argument("--ctest", default="ctest")
    ap.add_argument("--generator", default="Ninja")
    ap.add_argument("--hsc-from-text", help="tools/hsc_from_text, for the guide's sheets")
    ap.add_argument("--hsc-play", help="tools/hsc_play, for the guide's sheets")
    args = ap.parse_args()

    with open(args.guide, encoding="utf-8") as f:
        guide = f.read()
    files = project_files(guide, ("cpp", "cmake"))
    sheets = project_files(guide, ("sheet",))
    if not files and not sheets:
        sys.exit("guide: no code blocks")
    if files and not args.prefix:
        sys.exit("guide: the guide has code: give --prefix")
    shutil.rmtree(args.work, ignore_errors=True)
    for path, text in {**files, **sheets}.items():
        full = os.path.join(args.work, "src", path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)

    projects = sorted({p.split("/")[0] for p in files})
    for project in projects:
        src = os.path.join(args.work, "src", project)
        lists = os.path.join(src, "CMakeLists.txt")
        if not os.path.exists(lists):
            sys.exit(f"guide: the files of {project}/ have no CMakeLists.txt block")
        with open(lists, encoding="utf-8") as f:
            cmake_text = f.read()
        # Sources the project does not build itself: compiled against the
        # program-side libraries, so that they are checked too.
        loose = sorted(os.path.relpath(p, project) for p in files
                       if p.startswith(project + "/") and p.endswith(".cpp")
                       and os.path.basename(p) not in cmake_text)
        if loose:
            with open(lists, "a", encoding="utf-8") as f:
                f.write("\n# Added by the guide's check: the guide's other sources of this project.\n"
                        f"add_library(guide_fragments OBJECT {' '.join(loose)})\n"
                        "target_link_libraries(guide_fragments PRIVATE bbsintro::vga bbsintro::music)\n")
        build = os.path.join(args.work, "build", project)
        run([args.cmake, "-S", src, "-B", build, "-G", args.generator, f"-DCMAKE_PREFIX_PATH={args.prefix}",
             f"-DCMAKE_CXX_FLAGS={WARNINGS}", "-DCMAKE_BUILD_TYPE=RelWithDebInfo"])
        run([args.cmake, "--build", build])
        if "add_test(" in cmake_text:
            run([args.ctest, "--test-dir", build, "--output-on-failure", "--timeout", "600"])
        programs = sorted({m.group(1) for p, text in files.items() if p.startswith(project + "/")
                       for m in PROGRAM.finditer(text)})
        for program in programs:
            gif = os.path.join(args.work, f"{program}.gif")
            run([os.path.join(build, program), "--headless", "-q", "--keys", "esc@3", "--until", "60",
                 "--record", gif], cwd=args.work)
            if os.path.getsize(gif) < 1024:
                sys.exit(f"guide: {program} recorded an empty GIF")
    if sheets:
        check_sheets(sheets, args)
    print(f"guide: {len(files)} files in {len(projects)} projects built; programs ran; "
          f"{len(sheets)} sheets made and played", flush=True)


if __name__ == "__main__":
    main()
