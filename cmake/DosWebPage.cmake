# DosWebPage.cmake - a DOS program's web page: a folder that plays the
# program in a browser, from any static web server.
#
#   add_dos_web_page(<name>
#       PROGRAM <file>             the DOS program (NAME.EXE or NAME.COM)
#       [DEPENDS <target>...]      what makes it
#       [DESCRIPTION <toml>]       a board's description: the page's title
#                                  and colours
#       [TITLE <text>]             the title otherwise (default <name>)
#       [OUTPUT_DIR <dir>])        default ${CMAKE_BINARY_DIR}/<name>-web
#
# makes the target <name>-web, built by default, which writes the folder
# with tools/make_web_page.py: index.html and the page's scripts, the
# program in the emulator's bundle format, and the emulator's files from the
# npm package the project's setup installs (`npm ci`, node_modules/).
include_guard(GLOBAL)

function(add_dos_web_page name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PROGRAM;DESCRIPTION;TITLE;OUTPUT_DIR" "DEPENDS")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_PROGRAM)
    message(FATAL_ERROR "add_dos_web_page(${name}): expected add_dos_web_page(${name} PROGRAM <file> ...)")
  endif()
  if(NOT arg_OUTPUT_DIR)
    set(arg_OUTPUT_DIR ${CMAKE_BINARY_DIR}/${name}-web)
  endif()
  set(options --program ${arg_PROGRAM} --out ${arg_OUTPUT_DIR})
  set(inputs ${arg_PROGRAM})
  if(arg_DESCRIPTION)
    list(APPEND options --description ${arg_DESCRIPTION})
    list(APPEND inputs ${arg_DESCRIPTION})
  endif()
  if(arg_TITLE)
    list(APPEND options --title ${arg_TITLE})
  elseif(NOT arg_DESCRIPTION)
    list(APPEND options --title ${name})
  endif()
  set(emulator ${PROJECT_SOURCE_DIR}/node_modules/emulators/dist)
  file(GLOB page_files ${PROJECT_SOURCE_DIR}/host/web/*)
  add_custom_command(
    OUTPUT ${arg_OUTPUT_DIR}/index.html
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/make_web_page.py ${options}
    DEPENDS ${inputs} ${arg_DEPENDS} ${page_files} ${PROJECT_SOURCE_DIR}/tools/make_web_page.py
            ${PROJECT_SOURCE_DIR}/tools/make_intro_data.py ${PROJECT_SOURCE_DIR}/tools/intro_description.py
            ${PROJECT_SOURCE_DIR}/package-lock.json
    COMMENT "Making the web page ${arg_OUTPUT_DIR}/"
    VERBATIM)
  add_custom_target(${name}-web ALL DEPENDS ${arg_OUTPUT_DIR}/index.html)
endfunction()
