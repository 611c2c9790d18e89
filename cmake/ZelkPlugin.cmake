# zelk_add_plugin() for this project's plug-ins: the rules of every plug-in
# (ZelkPluginRules.cmake) with this build's metering runtime and pass.
set(ZELK_PLUGIN_VERSION_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/plugin.map)
# The product commits at function exits only, so its fuel figures stay as published.
set(ZELK_FUEL_CHECKS exits)
include(ZelkPluginRules)

if(CMAKE_CROSSCOMPILING)
  include(ZelkHostMeteringPass)
endif()

# The runtime's objects go into every plug-in, metered or not.
function(zelk_plugin_runtime target)
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:zelk_metering_runtime>)
endfunction()

# The profiling flavours' call tree (zelk_add_plugin(... PROFILE)).
function(zelk_plugin_profile_runtime target)
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:zelk_profile_runtime>)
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
    zelk_use_metering_pass(${target} ${ZELK_HOST_METERING_PASS_FILE}
                           zelk_host_metering_pass_ready ${ZELK_HOST_METERING_PASS_STAMP})
    return()
  endif()
  if(NOT TARGET zelk_metering_pass)
    zelk_refuse_unmeterable(${target} "the metering pass (metering/pass) is not part of this build")
  endif()
  zelk_use_metering_pass(${target} $<TARGET_FILE:zelk_metering_pass> zelk_metering_pass_ready
                         ${ZELK_METERING_PASS_STAMP})
endfunction()
