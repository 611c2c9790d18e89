# The rules every zelk plug-in is built by, in this project and in a solver
# author's own: the installed Zelk package includes this same file, so a
# plug-in built out of tree is built exactly as one built here.
#
# zelk_add_plugin(NAME SOURCES src... [LIBRARIES lib...] [UNMETERED | PROFILE]
#                 [VERSION_SCRIPT file] [FUEL_CHECKS exits|loops])
#
# Builds a solver plug-in: a shared library that exports only entry_point,
# help and the five metering globals, with the metering runtime linked in.
# Every source compiled into it (including the INTERFACE sources of the
# LIBRARIES), C or C++, is instrumented by the metering pass unless UNMETERED
# is given; VERSION_SCRIPT replaces the list of exports (test plug-ins with
# hooks). A metered plug-in that cannot be metered (no pass, a compiler the
# pass does not load into, link-time optimisation) is a configure error.
#
# PROFILE also builds NAME_profile, the profiling flavour: the same sources,
# block costs, constants and fuel checks, plus the profiling runtime and the
# pass's hooks, which give every unit to the function and call stack that
# charged it (zelk profile reads it). It exports __fuel_profile as well
# (<zelk/profile.h>); NAME itself is built exactly as without PROFILE.
#
# FUEL_CHECKS says where the fuel is checked: `exits`, at function exits
# only, or `loops`, also on loop back edges once enough units are pending
# there, so that a loop without calls cannot overdraw the budget by more
# than a bounded amount (a compare per turn). The default is
# ZELK_FUEL_CHECKS.
#
# The includer sets ZELK_PLUGIN_VERSION_SCRIPT and ZELK_FUEL_CHECKS and
# defines three functions:
#   zelk_plugin_runtime(target)  links the metering runtime (and whatever else
#                                every plug-in needs) into `target`
#   zelk_plugin_profile_runtime(target)  links the profiling runtime into a
#                                profiling flavour
#   zelk_meter_target(target)    runs the metering pass over `target`'s
#                                compiles, through zelk_use_metering_pass
option(ZELK_METERING_STATS "print what the metering pass did in each instrumented compile" OFF)

# Plug-ins reach their thread-locals through TLS descriptors, also on x86_64
# (aarch64's default): every commit looks its counters up, and a descriptor
# call keeps every register but its result and resolves to a constant
# offset once the loader has placed the block, where local-dynamic calls
# __tls_get_addr each time. Still a dynamic model, fit for dlopen.
set(ZELK_PLUGIN_TLS_OPTIONS "")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  set(ZELK_PLUGIN_TLS_OPTIONS -mtls-dialect=gnu2)
endif()

function(zelk_add_plugin name)
  cmake_parse_arguments(PLUGIN "UNMETERED;PROFILE" "VERSION_SCRIPT;FUEL_CHECKS"
                        "SOURCES;LIBRARIES" ${ARGN})
  if(NOT PLUGIN_VERSION_SCRIPT)
    set(PLUGIN_VERSION_SCRIPT ${ZELK_PLUGIN_VERSION_SCRIPT})
  endif()
  if(NOT PLUGIN_FUEL_CHECKS)
    set(PLUGIN_FUEL_CHECKS ${ZELK_FUEL_CHECKS})
  endif()
  if(NOT PLUGIN_FUEL_CHECKS MATCHES "^(exits|loops)$")
    message(FATAL_ERROR "zelk_add_plugin(${name}): FUEL_CHECKS is `exits` or `loops`, "
                        "not `${PLUGIN_FUEL_CHECKS}`")
  endif()
  if(PLUGIN_PROFILE AND PLUGIN_UNMETERED)
    message(FATAL_ERROR "${name}: PROFILE attributes metered fuel, so it cannot be UNMETERED")
  endif()
  zelk_define_plugin(${name} ${PLUGIN_VERSION_SCRIPT} "${PLUGIN_SOURCES}" "${PLUGIN_LIBRARIES}")
  if(NOT PLUGIN_UNMETERED)
    zelk_meter_plugin(${name} ${PLUGIN_FUEL_CHECKS})
  endif()
  if(PLUGIN_PROFILE)
    zelk_profile_version_script(profile_script ${name}_profile ${PLUGIN_VERSION_SCRIPT})
    zelk_define_plugin(${name}_profile ${profile_script} "${PLUGIN_SOURCES}" "${PLUGIN_LIBRARIES}")
    zelk_plugin_profile_runtime(${name}_profile)
    zelk_meter_plugin(${name}_profile ${PLUGIN_FUEL_CHECKS})
    # After the pass's own options: clang knows -zelk-profile once it is loaded.
    target_compile_options(${name}_profile PRIVATE "SHELL:-mllvm -zelk-profile")
  endif()
endfunction()

# A shared library with the runtime, the exports of `version_script` and the
# options every plug-in is built with.
function(zelk_define_plugin name version_script sources libraries)
  add_library(${name} SHARED ${sources})
  zelk_plugin_runtime(${name})
  target_link_libraries(${name} PRIVATE ${libraries})
  # Hidden by default so template copies are not interposed by another
  # module's uninstrumented ones; the version script fixes the exports.
  target_compile_options(${name} PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden
                         ${ZELK_PLUGIN_TLS_OPTIONS})
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${version_script}
    -Wl,-Bsymbolic)
  # A sanitizer's runtime lives in the executable that loads the plug-in, so
  # sanitizer builds leave its symbols undefined here (ZelkSanitizers.cmake).
  if(NOT ZELK_SANITIZER)
    target_link_options(${name} PRIVATE -Wl,-z,defs)
  endif()
  set_target_properties(${name} PROPERTIES LINK_DEPENDS ${version_script})
  zelk_default_to_release(${name})
endfunction()

# Meters `name`, with its fuel checked as `fuel_checks` says (exits, loops).
function(zelk_meter_plugin name fuel_checks)
  zelk_meter_target(${name})
  if(fuel_checks STREQUAL "loops")
    target_compile_options(${name} PRIVATE "SHELL:-mllvm -zelk-fuel-checks=loops")
  endif()
  # Properties and flags may still change after this call: look once the
  # whole project is read.
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL zelk_refuse_lto [[${name}]])")
endfunction()

# The exports of `version_script` and the profile (<zelk/profile.h>), written
# for `name` into the build tree; `out` names the file.
function(zelk_profile_version_script out name version_script)
  file(READ ${version_script} exports)
  string(FIND "${exports}" "global:" global_list)
  if(global_list EQUAL -1)
    message(FATAL_ERROR "${name}: the version script ${version_script} has no 'global:' list "
                        "to add __fuel_profile to")
  endif()
  string(REPLACE "global:" "global:\n    __fuel_profile;" exports "${exports}")
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  file(CONFIGURE OUTPUT ${script} CONTENT "${exports}" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${version_script})
  set(${out} ${script} PARENT_SCOPE)
endfunction()

# A single-configuration build without CMAKE_BUILD_TYPE compiles with no
# optimisation at all, and a plug-in's speed and fuel are those of what it
# is compiled to: such a plug-in gets the Release flags, and the
# configuration says so once.
function(zelk_default_to_release target)
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(multi_config OR CMAKE_BUILD_TYPE)
    return()
  endif()
  foreach(language C CXX)
    separate_arguments(flags NATIVE_COMMAND "${CMAKE_${language}_FLAGS_RELEASE}")
    foreach(flag IN LISTS flags)
      target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:${language}>:${flag}>)
    endforeach()
  endforeach()
  get_property(told GLOBAL PROPERTY ZELK_TOLD_DEFAULT_BUILD_TYPE)
  if(NOT told)
    set_property(GLOBAL PROPERTY ZELK_TOLD_DEFAULT_BUILD_TYPE ON)
    message(STATUS "zelk: no CMAKE_BUILD_TYPE, so plug-ins are compiled with the Release flags "
                   "(-DCMAKE_BUILD_TYPE=Debug or another type chooses)")
  endif()
endfunction()

# The configure error for a plug-in that is to be metered but cannot be; the
# reason is the remaining arguments, joined.
function(zelk_refuse_unmeterable target)
  string(CONCAT reason ${ARGN})
  message(FATAL_ERROR "${target} is to be metered, but ${reason}; give zelk_add_plugin "
                      "UNMETERED for a plug-in without metering")
endfunction()

# The metering pass runs in each compile, after that compile's optimisations:
# with link-time optimisation the code that is finally linked is never seen
# by it, so a metered plug-in must not be built with LTO.
function(zelk_refuse_lto target)
  set(flags "")
  foreach(config "" ${CMAKE_BUILD_TYPE} ${CMAKE_CONFIGURATION_TYPES})
    set(suffix "")
    if(config)
      string(TOUPPER "_${config}" suffix)
    endif()
    get_target_property(ipo ${target} INTERPROCEDURAL_OPTIMIZATION${suffix})
    if(ipo)
      zelk_refuse_unmeterable(${target} "its INTERPROCEDURAL_OPTIMIZATION${suffix} is on, and "
                              "the metering pass does not see the code that link-time "
                              "optimisation links")
    endif()
    string(APPEND flags " ${CMAKE_C_FLAGS${suffix}} ${CMAKE_CXX_FLAGS${suffix}}"
                        " ${CMAKE_SHARED_LINKER_FLAGS${suffix}}")
  endforeach()
  foreach(property COMPILE_OPTIONS LINK_OPTIONS)
    get_target_property(options ${target} ${property})
    if(options)
      string(APPEND flags " ${options}")
    endif()
  endforeach()
  if(flags MATCHES "-flto")
    zelk_refuse_unmeterable(${target} "its flags ask for link-time optimisation (-flto), and the "
                            "metering pass does not see the code that link-time optimisation "
                            "links")
  endif()
endfunction()

# The compile options that run the metering pass from `pass_file`. The pass
# hashes source paths relative to the project root into its block constants,
# so every checkout builds the same ones; clang reads -mllvm options before
# -fpass-plugin loads the pass, so -Xclang -load loads it first.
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

# Instruments every source compiled into `target` with the pass `pass_file`.
# Its compiles wait for `ready_target` and include `stamp`, a header that
# changes with the pass, so a changed pass instruments everything anew.
function(zelk_use_metering_pass target pass_file ready_target stamp)
  add_dependencies(${target} ${ready_target})
  zelk_metering_pass_options(options ${pass_file})
  target_compile_options(${target} PRIVATE ${options} "SHELL:-include \"${stamp}\"")
endfunction()
