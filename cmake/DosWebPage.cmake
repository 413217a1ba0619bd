# DosWebPage.cmake - a DOS program's web page: a folder that plays the
# program in a browser, from any static web server.
#
#   add_dos_web_page(<name>
#       [PROGRAM <file>]           the DOS program (NAME.EXE or NAME.COM);
#                                  default: the DOS executable that
#                                  add_dos_program(<name> ...) makes
#       [DEPENDS <target>...]      what makes it (without PROGRAM: that
#                                  executable's target, <name>_exe)
#       [DESCRIPTION <toml>]       a board's description: the page's title
#                                  and colours (in this tree only)
#       [TITLE <text>]             the title otherwise (default <name>)
#       [OUTPUT_DIR <dir>])        default ${CMAKE_BINARY_DIR}/<name>-web
#
# makes the target <name>-web, built by default, which writes the folder
# with make_web_page.py: index.html and the page's scripts, the program in
# the emulator's bundle format, and the emulator's files. In this tree
# those are tools/make_web_page.py, host/web/ and the npm package the
# project's setup installs (`npm ci`, node_modules/); a project built
# against the installed package (find_package(bbsintro)) gets the copies
# `cmake --install` put in PREFIX/share/bbsintro/web/, which the package
# names in bbsintro_WEB_DIR.
include_guard(GLOBAL)

# The interpreter the generator runs with (the tree has found it; a
# project of one's own may not have).
macro(_dos_web_page_python)
  if(NOT Python3_EXECUTABLE)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
  endif()
endmacro()

# The generator, in the tree or installed.
function(_dos_web_page_tool out)
  if(DEFINED bbsintro_WEB_DIR)
    if(NOT bbsintro_WEB_DIR)
      message(FATAL_ERROR "add_dos_web_page: this bbsintro package was built without the DOS target "
                          "(a sanitizer build has none), so it has no web pages")
    endif()
    set(${out} ${bbsintro_WEB_DIR}/make_web_page.py PARENT_SCOPE)
  else()
    set(${out} ${PROJECT_SOURCE_DIR}/tools/make_web_page.py PARENT_SCOPE)
  endif()
endfunction()

# The files every page is made of (the page and the emulator's), as the
# generator lists them: each entry "<folder in the installed copy>|<path>".
function(dos_web_page_files out)
  get_property(files GLOBAL PROPERTY DOS_WEB_PAGE_FILES)
  if(NOT files)
    _dos_web_page_python()
    _dos_web_page_tool(tool)
    execute_process(COMMAND ${Python3_EXECUTABLE} ${tool} --list-files
                    OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "${tool} --list-files failed")
    endif()
    # A change of the generator may change the list.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${tool})
    string(REPLACE "\t" "|" listing "${listing}")
    string(STRIP "${listing}" listing)
    string(REPLACE "\n" ";" files "${listing}")
    set_property(GLOBAL PROPERTY DOS_WEB_PAGE_FILES "${files}")
  endif()
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

function(add_dos_web_page name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PROGRAM;DESCRIPTION;TITLE;OUTPUT_DIR" "DEPENDS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "add_dos_web_page(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_PROGRAM)
    if(NOT TARGET ${name}_exe)
      message(FATAL_ERROR "add_dos_web_page(${name}): no PROGRAM, and no DOS executable of a program ${name}: "
                          "add_dos_program(${name} ...) comes first (and makes one where the package has the "
                          "DOS target), or PROGRAM names the file")
    endif()
    get_target_property(arg_PROGRAM ${name}_exe DOS_EXE)
    list(APPEND arg_DEPENDS ${name}_exe)
  endif()
  if(NOT arg_OUTPUT_DIR)
    set(arg_OUTPUT_DIR ${CMAKE_BINARY_DIR}/${name}-web)
  endif()
  _dos_web_page_python()
  _dos_web_page_tool(tool)
  dos_web_page_files(page_files)
  list(TRANSFORM page_files REPLACE "^[^|]*\\|" "")
  # Files missing now (the emulator's before `npm ci`) are left to the
  # generator, which says where they come from.
  set(inputs ${arg_PROGRAM} ${tool})
  foreach(file ${page_files})
    if(EXISTS ${file})
      list(APPEND inputs ${file})
    endif()
  endforeach()
  set(options --program ${arg_PROGRAM} --out ${arg_OUTPUT_DIR})
  if(arg_DESCRIPTION)
    if(DEFINED bbsintro_WEB_DIR)
      message(FATAL_ERROR "add_dos_web_page(${name}): DESCRIPTION (a board's intro.toml) is read in the "
                          "project's own tree, where the boards' intros are built; this package's pages "
                          "take a TITLE")
    endif()
    list(APPEND options --description ${arg_DESCRIPTION})
    list(APPEND inputs ${arg_DESCRIPTION} ${PROJECT_SOURCE_DIR}/tools/make_intro_data.py
                       ${PROJECT_SOURCE_DIR}/tools/intro_description.py)
  endif()
  if(arg_TITLE)
    list(APPEND options --title ${arg_TITLE})
  elseif(NOT arg_DESCRIPTION)
    list(APPEND options --title ${name})
  endif()
  add_custom_command(
    OUTPUT ${arg_OUTPUT_DIR}/index.html
    COMMAND ${Python3_EXECUTABLE} ${tool} ${options}
    DEPENDS ${inputs} ${arg_DEPENDS}
    COMMENT "Making the web page ${arg_OUTPUT_DIR}/"
    VERBATIM)
  add_custom_target(${name}-web ALL DEPENDS ${arg_OUTPUT_DIR}/index.html)
endfunction()
