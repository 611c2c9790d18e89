# Options for every target of the project.
# One supported LLVM: clang of this major version compiles everything, and
# the metering pass is built against the same LLVM, since clang loads only
# pass plug-ins of its own major version.
set(ZELK_LLVM_MAJOR 19)

string(REGEX MATCH "^[0-9]+" zelk_clang_major "${CMAKE_CXX_COMPILER_VERSION}")
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT zelk_clang_major STREQUAL ZELK_LLVM_MAJOR)
  message(FATAL_ERROR "zelk is built with clang ${ZELK_LLVM_MAJOR} (the metering pass is a clang "
                      "plug-in), not ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}; "
                      "configure with a preset or -DCMAKE_CXX_COMPILER=clang++-${ZELK_LLVM_MAJOR}")
endif()
unset(zelk_clang_major)

# LLVM's tools (opt, FileCheck, llvm-objdump, ...) of that version live
# beside the real clang binary; the versioned names on PATH are links to it.
get_filename_component(zelk_clang_real "${CMAKE_CXX_COMPILER}" REALPATH)
get_filename_component(ZELK_LLVM_BIN_DIR "${zelk_clang_real}" DIRECTORY)
unset(zelk_clang_real)

# An LLVM tool of the supported version: its versioned name, or the plain
# one beside clang.
function(zelk_find_llvm_tool variable name)
  find_program(${variable} NAMES ${name}-${ZELK_LLVM_MAJOR} ${name}
               HINTS ${ZELK_LLVM_BIN_DIR} NO_DEFAULT_PATH)
  find_program(${variable} NAMES ${name}-${ZELK_LLVM_MAJOR} REQUIRED)
endfunction()

add_compile_options(-Wall -Wextra -Werror)
# Source places in fault reports, and everything derived from file names, are
# relative to the project root, whatever the checkout's location.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=)

# The plug-in's code includes its headers from the project root
# ("support/array.h") and from include/ for the public ABI ("zelk/plugin.h").
# The host and the tests drop these (zelk_no_project_includes) and see only
# what they link.
include_directories(${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)

# Clears the project-wide include path in the calling folder and below.
macro(zelk_no_project_includes)
  set_property(DIRECTORY PROPERTY INCLUDE_DIRECTORIES "")
endmacro()

# zelk_include_root(TARGET SCOPE FOLDER...)
# TARGET (and with SCOPE PUBLIC or INTERFACE, whoever links it) includes the
# headers of each FOLDER of the project as "FOLDER/name.h", and of no other
# folder: they are reached through links in a folder of TARGET's own in the
# build tree. The public ABI (include/) comes along.
function(zelk_include_root target scope)
  set(root ${CMAKE_BINARY_DIR}/include-roots/${target})
  foreach(folder ${ARGN})
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${root} ${CMAKE_SOURCE_DIR}/include)
endfunction()
