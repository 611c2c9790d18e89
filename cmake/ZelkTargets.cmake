# The installed Zelk package's imported targets and its zelk_add_plugin()
# hooks. Included by ZelkConfig.cmake, which sets the ZELK_* paths.
if(NOT TARGET Zelk::headers)
  add_library(Zelk::headers INTERFACE IMPORTED)
  set_target_properties(Zelk::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${ZELK_INCLUDE_DIR})

  add_library(Zelk::support INTERFACE IMPORTED)
  set_target_properties(Zelk::support PROPERTIES
    INTERFACE_SOURCES "${ZELK_SUPPORT_SOURCES}"
    INTERFACE_LINK_LIBRARIES Zelk::headers
    # The support headers use C++20 (constinit, concepts): a plug-in that
    # asks for no standard still compiles them.
    INTERFACE_COMPILE_FEATURES cxx_std_20)

  add_executable(Zelk::zelk IMPORTED)
  set_target_properties(Zelk::zelk PROPERTIES IMPORTED_LOCATION ${ZELK_EXECUTABLE})

  foreach(zelk_plugin mt_sat mt_sat_unmetered mt_sat_profile)
    add_library(Zelk::${zelk_plugin} MODULE IMPORTED)
    set_target_properties(Zelk::${zelk_plugin} PROPERTIES
      IMPORTED_LOCATION "${ZELK_PLUGIN_DIR}/libzelk_${zelk_plugin}.so")
  endforeach()
  unset(zelk_plugin)
endif()

# This installation's runtime object `file` for the processor the project
# builds for: its own, or one from <triple>/ beside it (a cross build, such
# as one configured with share/zelk/aarch64-linux-gnu.cmake).
function(zelk_runtime_for variable native file target)
  set(runtime ${native})
  if(NOT CMAKE_SYSTEM_PROCESSOR STREQUAL ZELK_TARGET_PROCESSOR)
    set(runtime ${ZELK_SDK_DIR}/${CMAKE_SYSTEM_PROCESSOR}-linux-gnu/${file})
    if(NOT EXISTS ${runtime})
      message(FATAL_ERROR "${target} is built for ${CMAKE_SYSTEM_PROCESSOR}, but this zelk "
                          "installation has no runtime for it (no ${runtime}); it builds "
                          "plug-ins for ${ZELK_TARGET_PROCESSOR}")
    endif()
  endif()
  set(${variable} ${runtime} PARENT_SCOPE)
endfunction()

# The metering runtime and the public headers, in every plug-in.
function(zelk_plugin_runtime target)
  zelk_runtime_for(runtime ${ZELK_METERING_RUNTIME} zelk_metering_runtime.o ${target})
  target_sources(${target} PRIVATE ${runtime})
  target_link_libraries(${target} PRIVATE Zelk::headers)
  # Fault places and everything else derived from file names: relative to
  # the project root and to this installation, wherever either lies.
  target_compile_options(${target} PRIVATE -ffile-prefix-map=${CMAKE_SOURCE_DIR}/=
                                           -ffile-prefix-map=${ZELK_INCLUDE_DIR}/=
                                           -ffile-prefix-map=${ZELK_SUPPORT_SOURCE_DIR}/=zelk/support/)
endfunction()

# The call tree of a profiling flavour (zelk_add_plugin(... PROFILE)).
function(zelk_plugin_profile_runtime target)
  zelk_runtime_for(runtime ${ZELK_PROFILE_RUNTIME} zelk_profile_runtime.o ${target})
  target_sources(${target} PRIVATE ${runtime})
endfunction()

# Every compile of `target` in a language the pass cannot serve is refused.
function(zelk_check_metering_compilers target)
  get_property(languages GLOBAL PROPERTY ENABLED_LANGUAGES)
  foreach(language C CXX)
    if(NOT language IN_LIST languages)
      continue()
    endif()
    set(compiler "${CMAKE_${language}_COMPILER}")
    set(version "${CMAKE_${language}_COMPILER_VERSION}")
    string(REGEX MATCH "^[0-9]+" major "${version}")
    if(NOT CMAKE_${language}_COMPILER_ID STREQUAL "Clang" OR NOT major STREQUAL ZELK_LLVM_MAJOR)
      zelk_refuse_unmeterable(${target}
        "the ${language} compiler is ${CMAKE_${language}_COMPILER_ID} ${version} (${compiler}) "
        "and the metering pass is built for LLVM ${ZELK_LLVM_MAJOR}, so only clang "
        "${ZELK_LLVM_MAJOR} loads it: configure with -DCMAKE_C_COMPILER=clang-${ZELK_LLVM_MAJOR} "
        "-DCMAKE_CXX_COMPILER=clang++-${ZELK_LLVM_MAJOR}")
    endif()
  endforeach()
endfunction()

function(zelk_meter_target target)
  if(NOT EXISTS ${ZELK_METERING_PASS_FILE})
    zelk_refuse_unmeterable(${target}
      "the metering pass is not installed (no ${ZELK_METERING_PASS_FILE})")
  endif()
  zelk_check_metering_compilers(${target})
  # A header that changes with the installed pass: a new pass instruments
  # everything anew.
  set(stamp ${CMAKE_BINARY_DIR}/zelk/metering_pass_stamp.h)
  if(NOT TARGET zelk_installed_metering_pass_ready)
    # Ninja makes an output's folder, Makefiles and other generators do not.
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/zelk
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS ${ZELK_METERING_PASS_FILE}
      VERBATIM)
    add_custom_target(zelk_installed_metering_pass_ready DEPENDS ${stamp})
  endif()
  zelk_use_metering_pass(${target} ${ZELK_METERING_PASS_FILE} zelk_installed_metering_pass_ready
                         ${stamp})
endfunction()
