# Options for every target of the project.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "zelk is built with clang (the metering pass is a clang plug-in); "
                      "configure with a preset or -DCMAKE_CXX_COMPILER=clang++")
endif()

add_compile_options(-Wall -Wextra -Werror)
# Source places in fault reports, and everything derived from file names, are
# relative to the project root, whatever the checkout's location.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=)

# Headers are included from the project root ("support/array.h") and from
# include/ for the public ABI ("zelk/plugin.h").
include_directories(${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)
