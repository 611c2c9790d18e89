# What `cmake --install` puts under the prefix, in two components:
#   runtime  bin/zelk and the product (lib/zelk/libzelk_mt_sat.so, its
#            unmetered twin and its profiling flavour, where zelk looks by
#            default: ../lib/zelk beside its own folder), with the shipped
#            example challenge
#   sdk      what a solver author builds a metered plug-in with: the public
#            headers (include/zelk/), the support sources (share/zelk/src/),
#            the metering pass
#            and runtime (lib/zelk/), the version script (share/zelk/), the
#            CMake package (lib/cmake/Zelk/), a pkg-config file, the example
#            plug-in
# No installed file holds a path of the build machine: the CMake package and
# the pkg-config file find everything relative to themselves.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# ZELK_LLVM_MAJOR (ZelkCompilerOptions.cmake), the LLVM of the metering pass
# and so of the only clang that loads it, goes into the CMake package, the
# pkg-config file and the zelk-dev dependency from there.
set(ZELK_INSTALL_BIN_DIR bin)
# The plug-ins are no libraries to link with: they have a folder of their
# own, which zelk looks in first (host/call/plugin_path.cpp).
set(ZELK_INSTALL_PLUGIN_DIR lib/zelk)
set(ZELK_INSTALL_INCLUDE_DIR include)
set(ZELK_INSTALL_SDK_DIR lib/zelk)
set(ZELK_INSTALL_DATA_DIR share/zelk)
set(ZELK_INSTALL_SUPPORT_SOURCE_DIR share/zelk/src/support)
set(ZELK_INSTALL_CMAKE_DIR lib/cmake/Zelk)
set(ZELK_INSTALL_EXAMPLES_DIR ${CMAKE_INSTALL_DOCDIR}/examples)

install(TARGETS zelk RUNTIME DESTINATION ${ZELK_INSTALL_BIN_DIR} COMPONENT runtime)
install(TARGETS zelk_mt_sat zelk_mt_sat_unmetered zelk_mt_sat_profile
        LIBRARY DESTINATION ${ZELK_INSTALL_PLUGIN_DIR} COMPONENT runtime)
install(FILES ${CMAKE_SOURCE_DIR}/examples/random-3sat-300.cnf
        DESTINATION ${ZELK_INSTALL_EXAMPLES_DIR} COMPONENT runtime)
# zelk(1) and the completions, generated from zelk's help (host/cli).
install(FILES ${ZELK_DOCS_DIR}/man/zelk.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT runtime OPTIONAL)
install(FILES ${ZELK_DOCS_DIR}/bash-completion/zelk
        DESTINATION share/bash-completion/completions COMPONENT runtime)
install(FILES ${ZELK_DOCS_DIR}/zsh/_zelk DESTINATION share/zsh/vendor-completions
        COMPONENT runtime)

install(FILES ${CMAKE_SOURCE_DIR}/include/zelk/plugin.h ${CMAKE_SOURCE_DIR}/include/zelk/profile.h
        DESTINATION ${ZELK_INSTALL_INCLUDE_DIR}/zelk COMPONENT sdk)
install(FILES
          ${CMAKE_SOURCE_DIR}/support/array.h
          ${CMAKE_SOURCE_DIR}/support/buffer.h
          ${CMAKE_SOURCE_DIR}/support/call_heap.h
          ${CMAKE_SOURCE_DIR}/support/counting_allocator.h
          ${CMAKE_SOURCE_DIR}/support/error_value.h
          ${CMAKE_SOURCE_DIR}/support/fault.h
          ${CMAKE_SOURCE_DIR}/support/slice.h
        DESTINATION ${ZELK_INSTALL_INCLUDE_DIR}/zelk/support COMPONENT sdk)
# The support sources compile into each plug-in, so they are shipped as
# sources, but not under include/: in the installed copies, what they
# include beside them in this tree is included as <zelk/support/...>.
foreach(zelk_source fault.cpp error_value.cpp)
  set(zelk_from ${CMAKE_SOURCE_DIR}/support/${zelk_source})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${zelk_from})
  file(READ ${zelk_from} zelk_text)
  string(REGEX REPLACE "#include \"([a-z_]+\\.h)\"" "#include <zelk/support/\\1>" zelk_text
         "${zelk_text}")
  file(WRITE ${CMAKE_BINARY_DIR}/package/support/${zelk_source} "${zelk_text}")
  install(FILES ${CMAKE_BINARY_DIR}/package/support/${zelk_source}
          DESTINATION ${ZELK_INSTALL_SUPPORT_SOURCE_DIR} COMPONENT sdk)
endforeach()
unset(zelk_source)
unset(zelk_from)
unset(zelk_text)
install(FILES ${ZELK_PLUGIN_VERSION_SCRIPT} DESTINATION ${ZELK_INSTALL_DATA_DIR} COMPONENT sdk)
install(FILES $<TARGET_OBJECTS:zelk_metering_runtime> DESTINATION ${ZELK_INSTALL_SDK_DIR}
        RENAME zelk_metering_runtime.o COMPONENT sdk)
install(FILES $<TARGET_OBJECTS:zelk_profile_runtime> DESTINATION ${ZELK_INSTALL_SDK_DIR}
        RENAME zelk_profile_runtime.o COMPONENT sdk)
# Arm plug-ins from an x86_64 SDK: the aarch64 runtimes and the toolchain
# file that builds for them with the same pass.
if(TARGET zelk_metering_runtime_aarch64)
  foreach(zelk_runtime metering profile)
    install(FILES $<TARGET_OBJECTS:zelk_${zelk_runtime}_runtime_aarch64>
            DESTINATION ${ZELK_INSTALL_SDK_DIR}/aarch64-linux-gnu
            RENAME zelk_${zelk_runtime}_runtime.o COMPONENT sdk)
  endforeach()
  unset(zelk_runtime)
  install(FILES ${CMAKE_SOURCE_DIR}/cmake/aarch64-linux-gnu.cmake
          DESTINATION ${ZELK_INSTALL_DATA_DIR} COMPONENT sdk)
endif()
# A cross build has no pass of its own to ship: the pass runs on the build
# machine (cmake/ZelkHostMeteringPass.cmake).
if(TARGET zelk_metering_pass)
  install(TARGETS zelk_metering_pass LIBRARY DESTINATION ${ZELK_INSTALL_SDK_DIR} COMPONENT sdk)
endif()

set(zelk_package_dir ${CMAKE_BINARY_DIR}/package)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ZelkConfig.cmake.in
  ${zelk_package_dir}/ZelkConfig.cmake
  INSTALL_DESTINATION ${ZELK_INSTALL_CMAKE_DIR}
  PATH_VARS ZELK_INSTALL_BIN_DIR ZELK_INSTALL_PLUGIN_DIR ZELK_INSTALL_INCLUDE_DIR
            ZELK_INSTALL_SDK_DIR ZELK_INSTALL_DATA_DIR ZELK_INSTALL_SUPPORT_SOURCE_DIR)
# Before 1.0 a minor version may change the support headers.
write_basic_package_version_file(${zelk_package_dir}/ZelkConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES
          ${zelk_package_dir}/ZelkConfig.cmake
          ${zelk_package_dir}/ZelkConfigVersion.cmake
          ${CMAKE_CURRENT_LIST_DIR}/ZelkPluginRules.cmake
          ${CMAKE_CURRENT_LIST_DIR}/ZelkTargets.cmake
        DESTINATION ${ZELK_INSTALL_CMAKE_DIR} COMPONENT sdk)
# The flags zelk_add_plugin gives a plug-in, for building one by hand
# (C++ sources add -fvisibility-inlines-hidden).
list(JOIN ZELK_PLUGIN_TLS_OPTIONS " " ZELK_PC_TLS_OPTIONS)
configure_file(${CMAKE_CURRENT_LIST_DIR}/zelk.pc.in ${zelk_package_dir}/zelk.pc @ONLY)
install(FILES ${zelk_package_dir}/zelk.pc DESTINATION lib/pkgconfig COMPONENT sdk)

install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/probsat
        DESTINATION ${ZELK_INSTALL_EXAMPLES_DIR} COMPONENT sdk
        PATTERN build EXCLUDE)
