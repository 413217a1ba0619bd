#!/usr/bin/env bash
# The installed package moved to another folder, as onto another machine,
# and used three ways: it names no path of the machine it was built on;
# a CMake project that asks for C++17 is built as C++20 and told so; and
# the plain compiler line of docs/your-own-effect.md builds the example
# with pkg-config, while a C++17 compile of the headers stops with a
# message that says C++20.
#
#   moved_and_plain.sh CMAKE PREFIX EXAMPLE_DIR NAME WORK_DIR
set -euo pipefail
cmake=$1 prefix=$2 example=$3 name=$4 work=$5

rm -rf "$work"
mkdir -p "$work"
cp -a "$prefix" "$work/moved"
moved="$work/moved"

# No absolute path in any target's properties: only the package's own
# ${_IMPORT_PREFIX} and imported targets found again where it is used.
if grep -nE 'INTERFACE_[A-Z_]+ "([^"]*;)?/' "$moved"/lib/cmake/bbsintro/bbsintroTargets*.cmake; then
  echo "the package carries paths of the machine it was built on"; exit 1
fi

# A C++17 project.
mkdir -p "$work/cxx17"
cp "$example/$name.cpp" "$work/cxx17/"
sed 's/^\(  *project(.*\)$/\1\n  set(CMAKE_CXX_STANDARD 17)/' "$example/CMakeLists.txt" > "$work/cxx17/CMakeLists.txt"
grep -q "CMAKE_CXX_STANDARD 17" "$work/cxx17/CMakeLists.txt"
"$cmake" -S "$work/cxx17" -B "$work/cxx17/build" -G Ninja -DCMAKE_PREFIX_PATH="$moved" > "$work/cxx17.log"
grep -q "the package's headers need C++20" "$work/cxx17.log"
"$cmake" --build "$work/cxx17/build"
"$work/cxx17/build/$name" --version

# The plain compiler line, with the main a program needs.
export PKG_CONFIG_PATH="$moved/lib/pkgconfig"
cat > "$work/main.cpp" <<CPP
#include "host/runner.h"
int ${name}_main(int argc, char** argv);
int main(int argc, char** argv)
{
    host::ProgramInfo info{"${name}", "built without CMake", ${name}_main};
    return host::run_program(argc, argv, info);
}
CPP
c++ $(pkg-config --cflags bbsintro) "$example/$name.cpp" "$work/main.cpp" $(pkg-config --libs bbsintro) -o "$work/$name"
"$work/$name" --headless -q --keys esc@3 --record "$work/$name.gif"
head -c 6 "$work/$name.gif" | grep -q GIF89a

if echo '#include "dos.h"' | c++ -std=c++17 -I"$moved/include/bbsintro/dos" -x c++ -fsyntax-only - 2> "$work/cxx17.err"; then
  echo "a C++17 compile of the headers passed"; exit 1
fi
grep -q "need C++20" "$work/cxx17.err"
echo "the moved package builds $name with CMake (C++17 asked, C++20 given) and with a plain compiler line"
