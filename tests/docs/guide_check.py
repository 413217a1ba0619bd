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

Blocks of other languages (shell commands) are not run; a cpp or cmake
block without a file name is an error, so that nothing in the guide goes
unchecked.

    guide_check.py --guide docs/your-own-effect.md --prefix STAGE --work DIR
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

WARNINGS = "-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Werror"
FENCE = re.compile(r"^```(\w*)\s*$")
NAME = {"cpp": re.compile(r"^//\s*(\S+)(.*)$"), "cmake": re.compile(r"^#\s*(\S+)(.*)$")}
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


def project_files(guide):
    """{path: text} of every file the guide's blocks make."""
    files = {}
    for lang, start, lines in blocks(guide):
        if lang not in NAME:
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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--guide", required=True)
    ap.add_argument("--prefix", required=True, help="an installed copy of the project")
    ap.add_argument("--work", required=True, help="a scratch directory (emptied)")
    ap.add_argument("--cmake", default="cmake")
    ap.add_argument("--ctest", default="ctest")
    ap.add_argument("--generator", default="Ninja")
    args = ap.parse_args()

    with open(args.guide, encoding="utf-8") as f:
        files = project_files(f.read())
    if not files:
        sys.exit("guide: no code blocks")
    shutil.rmtree(args.work, ignore_errors=True)
    for path, text in files.items():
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
    print(f"guide: {len(files)} files in {len(projects)} projects built; programs ran", flush=True)


if __name__ == "__main__":
    main()
