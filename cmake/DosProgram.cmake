# DosProgram.cmake - making an executable of a DOS-style program.
#
# A program is a C++ function `int NAME_main(int argc, char** argv)` written
# against the seam (`bbsintro::dos`: "dos.h", "hw.h", "keys.h", "vgaregs.h")
# and, if it likes, the program-side libraries (`bbsintro::vga`: "vga.h" and
# "util/util.h"; `bbsintro::music`: "music.h", "music_module.h"). The names
# are the same in the tree (aliases of dos, vgalib, music) and outside it
# (the installed package's targets). add_dos_program makes its executable: the program's sources
# are compiled seeing only the seam and the libraries named, never the
# machine or the host, and a small generated main hands the program to the
# runner (host/runner.h), which gives it the machine, the window, sound,
# the headless renderer and the command line every program shares.
#
#   add_dos_program(<name>
#       [SOURCES <file>...]        the program's own sources
#       [LIBRARIES <target>...]    program-side libraries it uses
#                                  (bbsintro::vga, bbsintro::music, intro,
#                                  one of its own)
#       [ENTRY <function>]         its main; default <name>_main
#       [ENTRY_HEADER <header>]    a header declaring ENTRY (needed when it
#                                  is in a namespace); otherwise the
#                                  generated main declares it
#       [DOS_NAME <name>]          the DOS executable's name (8.3 base,
#                                  upper case); default: from <name>
#       [SUMMARY <text>]           one line for --help
#       [HEADLESS_KEYS <keys>]     what a run with no display plays, as
#                                  --keys takes it (e.g. "esc@f11700")
#       [HEADLESS_SECONDS <s>]     the virtual seconds that run lasts, for
#                                  the progress bar
#       [ARGS_HELP <text>]         what the program makes of its command
#                                  tail, for --help
#       [MAIN <file>])             a main of the program's own instead of
#                                  the generated one (host side: it builds
#                                  the host::ProgramInfo itself, as
#                                  host/main_intro.cpp works out its keys
#                                  from the scroll text); ENTRY, SUMMARY,
#                                  HEADLESS_ and ARGS_HELP are then not taken
#                                  (ENTRY and ENTRY_HEADER are, for the DOS
#                                  executable only)
#
# The executable is called <name> (its target too, unless a target of that
# name exists, such as the intro's library: then <name>_program). The
# program's sources form the object library <name>_objects. The main is
# compiled with DOS_PROGRAM_NAME defined as the name, in quotes.
#
# The same sources also make the real-mode DOS executable <NAME>.EXE
# (target <name>_exe, beside the executable; see DosExe.cmake), against
# the DOS builds of the libraries named.
#
# What the function needs of the project: the targets `bbsintro::dos` (the
# seam) and `bbsintro::host` (the runner and the machine behind it): in the
# tree the aliases of `dos` and `host_lib`, which may be defined after the
# call; outside it the targets find_package(bbsintro) imports (the package
# installs this file). Programs in the tree live in examples/<name>/, each
# with a CMakeLists.txt that calls this function; outside the tree, in a
# project of their own.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/DosExe.cmake)

# A CMake string as the body of a C string literal.
function(_dos_program_c_string out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(add_dos_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "ENTRY;ENTRY_HEADER;SUMMARY;HEADLESS_KEYS;HEADLESS_SECONDS;ARGS_HELP;MAIN;DOS_NAME"
                        "SOURCES;LIBRARIES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "add_dos_program(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT name MATCHES "^[A-Za-z0-9_][-A-Za-z0-9_.]*$")
    message(FATAL_ERROR "add_dos_program(${name}): a program's name is letters, digits, '_', '-' and '.'")
  endif()
  if(arg_MAIN AND (arg_SUMMARY OR DEFINED arg_HEADLESS_KEYS OR arg_HEADLESS_SECONDS OR arg_ARGS_HELP))
    message(FATAL_ERROR "add_dos_program(${name}): with MAIN the program's main names its entry and facts itself")
  endif()
  if(NOT arg_SOURCES AND NOT arg_LIBRARIES)
    message(FATAL_ERROR "add_dos_program(${name}): no SOURCES: name the program's source files, "
                        "add_dos_program(${name} SOURCES ${name}.cpp ...). They go in the folder of the "
                        "CMakeLists.txt that makes the program: examples/${name}/ in this tree, your "
                        "project's own folder outside it. (A program whose code is all in a library "
                        "names it in LIBRARIES instead.)")
  endif()
  set(entry_given "${arg_ENTRY}")
  if(NOT arg_ENTRY)
    set(arg_ENTRY ${name}_main)
  endif()
  if(arg_HEADLESS_SECONDS AND NOT arg_HEADLESS_SECONDS MATCHES "^[0-9]+(\\.[0-9]+)?$")
    message(FATAL_ERROR "add_dos_program(${name}): HEADLESS_SECONDS is a number of seconds")
  endif()

  set(exe ${name})
  if(TARGET ${name})
    set(exe ${name}_program)
  endif()

  # The program's own sources see the seam and its libraries only: an
  # #include of a machine or host header does not compile.
  set(objects "")
  if(arg_SOURCES)
    add_library(${name}_objects OBJECT ${arg_SOURCES})
    target_link_libraries(${name}_objects PRIVATE bbsintro::dos ${arg_LIBRARIES})
    set_property(GLOBAL APPEND PROPERTY DOS_PROGRAM_TARGETS ${name}_objects)
    set(objects ${name}_objects)
  endif()

  # The main: the program's own, or one generated from its facts.
  if(arg_MAIN)
    get_filename_component(main_cpp "${arg_MAIN}" ABSOLUTE)
  else()
    set(main_cpp ${CMAKE_CURRENT_BINARY_DIR}/${name}_main.cpp)
    if(arg_ENTRY_HEADER)
      set(declaration "#include \"${arg_ENTRY_HEADER}\"")
    else()
      set(declaration "int ${arg_ENTRY}(int argc, char** argv);")
    endif()
    _dos_program_c_string(summary "${arg_SUMMARY}")
    set(extra "")
    if(DEFINED arg_HEADLESS_KEYS)
      _dos_program_c_string(keys "${arg_HEADLESS_KEYS}")
      string(APPEND extra "    info.headless_keys = \"${keys}\";\n")
    endif()
    if(arg_HEADLESS_SECONDS)
      string(APPEND extra "    info.headless_seconds = ${arg_HEADLESS_SECONDS};\n")
    endif()
    if(arg_ARGS_HELP)
      _dos_program_c_string(args_help "${arg_ARGS_HELP}")
      string(APPEND extra "    info.args_help = \"${args_help}\";\n")
    endif()
    file(CONFIGURE OUTPUT ${main_cpp} @ONLY CONTENT [[
// Generated by add_dos_program: the executable of the program @name@.
#include "host/runner.h"
@declaration@

int main(int argc, char** argv)
{
    host::ProgramInfo info{"@name@", "@summary@", @arg_ENTRY@};
@extra@    return host::run_program(argc, argv, info);
}
]])
  endif()

  add_executable(${exe} ${main_cpp})
  set_target_properties(${exe} PROPERTIES OUTPUT_NAME ${name})
  target_compile_definitions(${exe} PRIVATE DOS_PROGRAM_NAME="${name}")
  target_link_libraries(${exe} PRIVATE ${objects} ${arg_LIBRARIES} bbsintro::host)

  if(arg_MAIN AND NOT entry_given)
    message(STATUS "${name}: no ENTRY beside MAIN, so no DOS executable")
    return()
  endif()
  set(dos_args "")
  if(arg_ENTRY_HEADER)
    list(APPEND dos_args ENTRY_HEADER ${arg_ENTRY_HEADER})
  endif()
  if(arg_DOS_NAME)
    list(APPEND dos_args DOS_NAME ${arg_DOS_NAME})
  endif()
  dos_add_exe(${name} SOURCES ${arg_SOURCES} LIBRARIES ${arg_LIBRARIES} ENTRY ${arg_ENTRY} ${dos_args})
endfunction()

# Include directories a target compiles with: its own and those of every
# target it links, transitively. Plain paths; the build tree's view. In
# linked_out, every target it links (aliases resolved).
function(_dos_program_include_dirs out linked_out target)
  set(dirs "")
  set(seen "")
  set(todo ${target})
  set(first TRUE)
  while(todo)
    list(POP_FRONT todo t)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" t "${t}")
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(alias ${t} ALIASED_TARGET)
    if(alias)
      list(APPEND todo ${alias})
      continue()
    endif()
    if(first)
      set(props INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      set(first FALSE)
    else()
      set(props INTERFACE_INCLUDE_DIRECTORIES INTERFACE_LINK_LIBRARIES)
    endif()
    foreach(p ${props})
      get_target_property(v ${t} ${p})
      if(NOT v)
        continue()
      endif()
      if(p MATCHES "INCLUDE_DIRECTORIES")
        # The build tree's directories; what an installed package adds is
        # not there yet.
        string(REGEX REPLACE "\\$<BUILD_INTERFACE:([^>]*)>" "\\1" v "${v}")
        string(REGEX REPLACE "\\$<INSTALL_INTERFACE:[^>]*>" "" v "${v}")
        list(APPEND dirs ${v})
      else()
        list(APPEND todo ${v})
      endif()
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES dirs)
  set(${out} "${dirs}" PARENT_SCOPE)
  list(REMOVE_ITEM seen ${target})
  set(${linked_out} "${seen}" PARENT_SCOPE)
endfunction()

# Checks at configure time that each program-side target (a program
# library, a program's objects) sees the seam and cannot reach the machine,
# the host or a host library: with its include directories "dos.h" and
# "hw.h" compile and neither "pc/machine.h" nor "host/runner.h" nor a
# library's headers (libadplug's, which cannot compile without libbinio's
# folder, or any whose folder a linked target brings) can be found, so a program that includes one fails to build. It
# links only program-side targets, and its include folders are all in the
# project's trees (the source and build folders, or the folders listed in
# DOS_PROGRAM_SIDE_TREES). Stops the configuration when one leaks.
function(dos_check_program_side)
  set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
  set(probes ${CMAKE_BINARY_DIR}/CMakeFiles/dos_program_side)
  file(WRITE ${probes}/probe.cpp [[
#include "dos.h"
#include "hw.h"
#if __has_include("pc/machine.h")
#error "the machine's headers are in reach of the program side"
#endif
#if __has_include("host/runner.h")
#error "the host's headers are in reach of the program side"
#endif
#if __has_include(<binio.h>)
#error "libadplug's headers are in reach of the program side (they need libbinio's folder)"
#endif
int probe() { return INPUT_STATUS_1; }
]])
  set(trees ${DOS_PROGRAM_SIDE_TREES})
  if(NOT trees)
    set(trees ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  endif()
  foreach(target ${ARGN})
    _dos_program_include_dirs(dirs linked ${target})
    foreach(t ${linked})
      get_target_property(real ${t} ALIASED_TARGET)
      if(real)
        set(t ${real})
      endif()
      if(NOT t IN_LIST ARGN)
        message(FATAL_ERROR "${target} is a program-side target, but it links ${t}, which is not: a program "
                            "reaches the machine only through the seam (dos) and links only program-side "
                            "libraries, never a host library.")
      endif()
    endforeach()
    foreach(d ${dirs})
      set(inside FALSE)
      foreach(tree ${trees})
        cmake_path(IS_PREFIX tree "${d}" NORMALIZE in_tree)
        if(in_tree)
          set(inside TRUE)
        endif()
      endforeach()
      if(NOT inside)
        message(FATAL_ERROR "${target} is a program-side target, but it compiles with the include folder "
                            "${d}, outside the project: a host library's headers must stay out of programs.")
      endif()
    endforeach()
    try_compile(program_side_ok ${probes}/${target} SOURCES ${probes}/probe.cpp
                CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${dirs}" CXX_STANDARD 20 OUTPUT_VARIABLE log)
    if(NOT program_side_ok)
      message(FATAL_ERROR "${target} is a program-side target: it must see the seam (dos.h, hw.h) and "
                          "nothing of the machine or the host, so it links only dos and program-side "
                          "libraries. Its include directories: ${dirs}\n${log}")
    endif()
  endforeach()
  list(LENGTH ARGN n)
  message(STATUS "Program side: ${n} targets see the seam and not the machine")
endfunction()
