# Package.cmake - `cmake --install build --prefix P` installs what a program
# of one's own needs, as the CMake package bbsintro:
#
#   P/include/bbsintro/dos/       the seam: dos.h, hw.h, keys.h, vgaregs.h
#   P/include/bbsintro/vga/       the graphics library: vga.h, util/util.h, ...
#   P/include/bbsintro/music/     the music: music.h, music_module.h, player.h,
#                                 hsc_rules.h, hsc_replay.h
#   P/include/bbsintro/machine/   the machine and the host (pc/..., host/...),
#                                 for tests of one's own program
#   P/lib/libbbsintro-*.a         the libraries
#   P/lib/cmake/bbsintro/         the package: its targets, add_dos_program,
#                                 add_dos_data, the DOS linker script
#   P/lib/pkgconfig/bbsintro.pc   the same for pkg-config and a plain
#                                 compiler line
#   P/include/bbsintro/dos/real/  the DOS target's headers (C library, far
#                                 memory)
#   P/share/bbsintro/music.hsc    the intro's module, as a file
#   P/share/bbsintro/web/         with the DOS target: what add_dos_web_page
#                                 makes a program's page of (the generator
#                                 make_web_page.py, the page in page/, the
#                                 emulator's files from npm in emulators/,
#                                 with its licence and package.json)
#
# find_package(bbsintro) then gives the targets bbsintro::dos,
# bbsintro::vga, bbsintro::music, bbsintro::machine and bbsintro::host, the
# same names the tree's own programs use, and the functions add_dos_program,
# add_dos_data and add_dos_web_page.
include_guard(GLOBAL)
include(CMakePackageConfigHelpers)

set(BBSINTRO_CMAKE_DIR lib/cmake/bbsintro)
set(BBSINTRO_INCLUDE_DIR include/bbsintro)
set(BBSINTRO_SHARE_DIR share/bbsintro)
set(BBSINTRO_WEB_DIR ${BBSINTRO_SHARE_DIR}/web)

set_target_properties(pc PROPERTIES OUTPUT_NAME bbsintro-machine)
set_target_properties(vgalib PROPERTIES OUTPUT_NAME bbsintro-vga)
set_target_properties(music PROPERTIES OUTPUT_NAME bbsintro-music)
set_target_properties(host_lib PROPERTIES OUTPUT_NAME bbsintro-host)
# A sanitizer build's libraries need the sanitizers' runtime in every
# program linked against them, in or out of the tree (with pkg-config too).
set(BBSINTRO_SANITIZER_LINK "")
if(BBS_SANITIZE)
  set(BBSINTRO_SANITIZER_LINK -fsanitize=address,undefined)
endif()
if(BBS_SANITIZE_THREAD)
  set(BBSINTRO_SANITIZER_LINK -fsanitize=thread)
endif()
if(BBSINTRO_SANITIZER_LINK)
  target_link_options(pc INTERFACE ${BBSINTRO_SANITIZER_LINK})
endif()
install(TARGETS dos pc vgalib music host_lib EXPORT bbsintroTargets
        ARCHIVE DESTINATION lib)
# The DOS target: the runtime, the DOS build of the graphics library (and
# of the music), the flags, the C headers and the linker script, so that a
# program outside the tree gets its NAME.EXE too (cmake/DosExe.cmake).
if(BBS_DOS_EXE)
  set(dos_targets dos_real dos_runtime vgalib_dos)
  if(TARGET music_dos)
    list(APPEND dos_targets music_dos)
  endif()
  install(TARGETS ${dos_targets} EXPORT bbsintroTargets ARCHIVE DESTINATION lib)
  install(FILES ${PROJECT_SOURCE_DIR}/dos/real/far_memory.h DESTINATION ${BBSINTRO_INCLUDE_DIR}/dos/real)
  file(GLOB dos_c_headers ${PROJECT_SOURCE_DIR}/dos/real/include/*)
  install(FILES ${dos_c_headers} DESTINATION ${BBSINTRO_INCLUDE_DIR}/dos/real/include)
  install(FILES ${PROJECT_SOURCE_DIR}/dos/real/dos.ld DESTINATION ${BBSINTRO_CMAKE_DIR})
  # The web pages of those executables: the generator and, where it looks
  # for them when installed, the page and the emulator's files (the npm
  # package's version the lock file pins, as `npm ci` installed it).
  install(PROGRAMS ${PROJECT_SOURCE_DIR}/tools/make_web_page.py DESTINATION ${BBSINTRO_WEB_DIR})
  dos_web_page_files(web_files)
  foreach(entry ${web_files})
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 folder)
    list(GET entry 1 file)
    install(FILES ${file} DESTINATION ${BBSINTRO_WEB_DIR}/${folder})
  endforeach()
  set(BBSINTRO_WEB_PAGES ON)
else()
  set(BBSINTRO_WEB_PAGES OFF)
endif()
install(EXPORT bbsintroTargets NAMESPACE bbsintro:: DESTINATION ${BBSINTRO_CMAKE_DIR})

# Headers, each folder where its target's include directory says.
function(_bbsintro_install_headers from to)
  file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${from}/*.h)
  install(FILES ${headers} DESTINATION ${BBSINTRO_INCLUDE_DIR}/${to})
endfunction()
_bbsintro_install_headers(dos dos)
_bbsintro_install_headers(vga vga)
_bbsintro_install_headers(vga/util vga/util)
_bbsintro_install_headers(music music)
_bbsintro_install_headers(pc machine/pc)
_bbsintro_install_headers(pc/vga machine/pc/vga)
_bbsintro_install_headers(host machine/host)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/bbsintroConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/bbsintroConfig.cmake
                              INSTALL_DESTINATION ${BBSINTRO_CMAKE_DIR}
                              PATH_VARS BBSINTRO_SHARE_DIR BBSINTRO_WEB_DIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/bbsintroConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/bbsintroConfig.cmake ${PROJECT_BINARY_DIR}/bbsintroConfigVersion.cmake
              ${PROJECT_SOURCE_DIR}/cmake/DosProgram.cmake ${PROJECT_SOURCE_DIR}/cmake/DosData.cmake
              ${PROJECT_SOURCE_DIR}/cmake/DosExe.cmake ${PROJECT_SOURCE_DIR}/cmake/DosWebPage.cmake
        DESTINATION ${BBSINTRO_CMAKE_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/music/music.hsc DESTINATION ${BBSINTRO_SHARE_DIR})

# The same for a build without CMake: P/lib/pkgconfig/bbsintro.pc.
configure_file(${PROJECT_SOURCE_DIR}/cmake/bbsintro.pc.in ${PROJECT_BINARY_DIR}/bbsintro.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/bbsintro.pc DESTINATION lib/pkgconfig)
