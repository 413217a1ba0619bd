# BoardDescription.cmake - what CMake needs of a board's description:
#
#   board_description(DESCRIPTION NAME_VAR INPUTS_VAR ERROR_VAR)
#
# runs the generator (MAKE_INTRO_DATA, with Python3_EXECUTABLE) on the
# description and sets NAME_VAR to its name and INPUTS_VAR to the files it
# names that exist, for the data's DEPENDS: CMake writes them into the
# build's rules itself, whatever characters their names hold (a
# dependency file cannot carry quotes, and ninja would read such names as
# several files that do not exist, and make the data on every build). For
# a named file that does not exist yet, the first folder of its path that
# does is made a dependency of CMake's own run instead: when the file
# comes, the folder changes and CMake takes it in. ERROR_VAR is empty, or
# the generator's message when the name cannot be read.
include_guard(GLOBAL)

# For a file that does not exist (yet): CMake runs again when the first
# folder of its path that does exist changes, as it does when the file comes.
function(board_await path)
  get_filename_component(folder ${path} DIRECTORY)
  while(NOT EXISTS ${folder})
    get_filename_component(folder ${folder} DIRECTORY)
  endwhile()
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${folder})
endfunction()

function(board_description description name_var inputs_var error_var)
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${MAKE_INTRO_DATA} --description ${description} --print-name --print-inputs
    OUTPUT_VARIABLE printed ERROR_VARIABLE error RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    if(NOT error)
      set(error "the generator ended with status ${status}")
    endif()
    set(${error_var} "${error}" PARENT_SCOPE)
    return()
  endif()
  string(REGEX REPLACE "\n$" "" printed "${printed}")
  string(REPLACE "\n" ";" printed "${printed}")
  list(POP_FRONT printed name)
  set(inputs "")
  foreach(input IN LISTS printed)
    if(EXISTS ${input})
      list(APPEND inputs ${input})
    else()
      board_await(${input})
    endif()
  endforeach()
  set(${name_var} ${name} PARENT_SCOPE)
  set(${inputs_var} ${inputs} PARENT_SCOPE)
  set(${error_var} "" PARENT_SCOPE)
endfunction()
