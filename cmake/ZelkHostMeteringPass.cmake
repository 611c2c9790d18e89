# The metering pass for a cross build. The pass runs inside clang, on the
# build machine, so it must be built for the build machine, not the target;
# it works on IR, so the same pass instruments target code.
#
#   -DZELK_METERING_PASS=<file>  use a pass built elsewhere (the Makefile
#                                hands over the release build's)
#   (unset)                      build it here, in host-tools/, from this
#                                checkout with the build machine's clang
#
# Defines ZELK_HOST_METERING_PASS_FILE (what -fpass-plugin= loads), the
# target zelk_host_metering_pass_ready (what instrumented compiles wait for)
# and ZELK_HOST_METERING_PASS_STAMP, a header they force-include that changes
# with the pass, so a changed pass instruments everything anew.
set(ZELK_METERING_PASS "" CACHE FILEPATH
    "metering pass built for the build machine; empty: build one in host-tools/")

if(ZELK_METERING_PASS)
  set(ZELK_HOST_METERING_PASS_FILE ${ZELK_METERING_PASS})
  add_custom_target(zelk_host_metering_pass)
else()
  include(ExternalProject)
  set(zelk_host_tools ${CMAKE_BINARY_DIR}/host-tools)
  set(ZELK_HOST_METERING_PASS_FILE ${zelk_host_tools}/lib/libzelk_metering_pass.so)
  ExternalProject_Add(zelk_host_metering_pass
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${zelk_host_tools}
    # A native configure of this same tree with the same clang: no toolchain
    # file, so no target triple.
    CMAKE_ARGS -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER} -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
               -DCMAKE_BUILD_TYPE=Release
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target zelk_metering_pass
    # The sub-build tracks the pass's sources itself.
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${ZELK_HOST_METERING_PASS_FILE}
    INSTALL_COMMAND ""
    EXCLUDE_FROM_ALL ON)
endif()

set(ZELK_HOST_METERING_PASS_STAMP ${CMAKE_BINARY_DIR}/zelk_host_metering_pass_stamp.h)
add_custom_command(OUTPUT ${ZELK_HOST_METERING_PASS_STAMP}
  COMMAND ${CMAKE_COMMAND} -E touch ${ZELK_HOST_METERING_PASS_STAMP}
  DEPENDS ${ZELK_HOST_METERING_PASS_FILE}
  VERBATIM)
add_custom_target(zelk_host_metering_pass_ready DEPENDS ${ZELK_HOST_METERING_PASS_STAMP})
add_dependencies(zelk_host_metering_pass_ready zelk_host_metering_pass)
