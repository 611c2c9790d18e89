# zelk_add_plugin(NAME SOURCES src... [LIBRARIES lib...] [UNMETERED]
#                 [VERSION_SCRIPT file])
#
# Builds a solver plug-in: a shared library that exports only entry_point,
# help and the five metering globals, with the metering runtime linked in.
# Every source compiled into it (including the INTERFACE sources of the
# LIBRARIES) is instrumented by the metering pass unless UNMETERED is given.
# VERSION_SCRIPT replaces the list of exports (test plug-ins with hooks).
set(ZELK_PLUGIN_VERSION_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/plugin.map)

function(zelk_add_plugin name)
  cmake_parse_arguments(PLUGIN "UNMETERED" "VERSION_SCRIPT" "SOURCES;LIBRARIES" ${ARGN})
  if(NOT PLUGIN_VERSION_SCRIPT)
    set(PLUGIN_VERSION_SCRIPT ${ZELK_PLUGIN_VERSION_SCRIPT})
  endif()
  add_library(${name} SHARED ${PLUGIN_SOURCES} $<TARGET_OBJECTS:zelk_metering_runtime>)
  target_link_libraries(${name} PRIVATE ${PLUGIN_LIBRARIES})
  # Hidden by default so template copies are not interposed by another
  # module's uninstrumented ones; the version script fixes the exports.
  target_compile_options(${name} PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden)
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${PLUGIN_VERSION_SCRIPT}
    -Wl,-Bsymbolic)
  # A sanitizer's runtime lives in the executable that loads the plug-in, so
  # sanitizer builds leave its symbols undefined here (ZelkSanitizers.cmake).
  if(NOT ZELK_SANITIZER)
    target_link_options(${name} PRIVATE -Wl,-z,defs)
  endif()
  set_target_properties(${name} PROPERTIES LINK_DEPENDS ${PLUGIN_VERSION_SCRIPT})
  if(NOT PLUGIN_UNMETERED)
    zelk_meter_target(${name})
  endif()
endfunction()

if(CMAKE_CROSSCOMPILING)
  include(ZelkHostMeteringPass)
endif()

# The compile options that run the metering pass from `pass_file`. The pass
# hashes source paths relative to the project root into its block constants,
# so every checkout builds the same ones; clang reads -mllvm options before
# -fpass-plugin loads the pass, so -Xclang -load loads it first.
option(ZELK_METERING_STATS "print what the metering pass did in each instrumented compile" OFF)

function(zelk_metering_pass_options out pass_file)
  set(options
    -fpass-plugin=${pass_file}
    "SHELL:-Xclang -load -Xclang \"${pass_file}\""
    "SHELL:-mllvm \"-zelk-root=${CMAKE_SOURCE_DIR}\"")
  if(ZELK_METERING_STATS)
    list(APPEND options "SHELL:-mllvm -zelk-metering-stats")
  endif()
  set(${out} ${options} PARENT_SCOPE)
endfunction()

# Instruments every source compiled into `target` with the metering pass.
function(zelk_meter_target target)
  if(CMAKE_CROSSCOMPILING)
    # The pass runs in the compiler: the build machine's pass, not the target's.
    if(ZELK_METERING_PASS AND NOT EXISTS ${ZELK_METERING_PASS})
      message(FATAL_ERROR "no metering pass at ZELK_METERING_PASS=${ZELK_METERING_PASS}: "
                          "build it first (make build), or leave the setting out to build "
                          "one for this machine")
    endif()
    add_dependencies(${target} zelk_host_metering_pass_ready)
    zelk_metering_pass_options(options ${ZELK_HOST_METERING_PASS_FILE})
    target_compile_options(${target} PRIVATE ${options}
      "SHELL:-include \"${ZELK_HOST_METERING_PASS_STAMP}\"")
    return()
  endif()
  if(NOT TARGET zelk_metering_pass)
    message(FATAL_ERROR "${target} is to be metered, but the metering pass (metering/pass) is "
                        "not part of this build; give zelk_add_plugin UNMETERED for a plug-in "
                        "without metering")
  endif()
  # Compiles wait for the pass, and run again when it changes (they include
  # its stamp).
  add_dependencies(${target} zelk_metering_pass_ready)
  zelk_metering_pass_options(options $<TARGET_FILE:zelk_metering_pass>)
  target_compile_options(${target} PRIVATE ${options}
    "SHELL:-include \"${ZELK_METERING_PASS_STAMP}\"")
endfunction()
