# .deb packages of an installation (ZelkInstall.cmake), one per component,
# for the architecture the build targets: `make package` runs cpack in
# build/release (amd64) and build/aarch64 (arm64).
#   zelk      bin/zelk and the product plug-ins
#   zelk-dev  the plug-in SDK; it needs the metering pass, which only a
#             native build has, so a cross build packages zelk alone
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelk)
set(CPACK_PACKAGE_VENDOR "the zelk developers")
set(CPACK_PACKAGE_CONTACT "the zelk developers <zelk@invalid>")
# No CPACK_PACKAGE_DESCRIPTION_SUMMARY: CPack would put it before each
# package's description, whose first line is the package's own synopsis.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# zelk, the plug-ins and the pass keep their dynamic symbols, which is all
# that loading them needs; the runtime object, installed as a file, keeps
# its symbol table for the plug-ins it is linked into.
set(CPACK_STRIP_FILES ON)

if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
else()
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${CMAKE_SYSTEM_PROCESSOR})
endif()

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENTS_ALL runtime)
if(TARGET zelk_metering_pass)
  list(APPEND CPACK_COMPONENTS_ALL sdk)
endif()

# The C and C++ runtimes, dynamically linked into zelk and the plug-ins;
# the package test compares these bounds with what dpkg-shlibdeps derives.
set(ZELK_DEB_SHARED_LIBRARIES "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 11)")

# zelk reads compressed DIMACS through these (host/input links them).
set(ZELK_DEB_RUNTIME_LIBRARIES "${ZELK_DEB_SHARED_LIBRARIES}")
string(APPEND ZELK_DEB_RUNTIME_LIBRARIES
       ", libbz2-1.0, liblzma5 (>= 5.1.1alpha+20120614), zlib1g (>= 1:1.1.4)")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME zelk)
if(CMAKE_CROSSCOMPILING)
  # The arm64 package depends on what dpkg-shlibdeps derives, when cpack
  # runs, from the built files and the arm64 libraries they were linked
  # against (Debian's multiarch packages, whose symbols files name the
  # bounds). CPack's own shlibdeps option would also add ldconfig calls for
  # the plug-ins, which are no libraries to link with.
  set(zelk_shlibdeps_dir ${CMAKE_BINARY_DIR}/package/shlibdeps)
  file(MAKE_DIRECTORY ${zelk_shlibdeps_dir}/debian)
  file(TOUCH ${zelk_shlibdeps_dir}/debian/control)
  string(CONCAT zelk_cpack_config
    "execute_process(COMMAND dpkg-shlibdeps -O $<TARGET_FILE:zelk> $<TARGET_FILE:zelk_mt_sat>"
    " $<TARGET_FILE:zelk_mt_sat_unmetered>\n"
    "  WORKING_DIRECTORY ${zelk_shlibdeps_dir}\n"
    [[  OUTPUT_VARIABLE zelk_derived ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
string(REGEX REPLACE "^shlibs:Depends=([^\n]*).*" "\\1" CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS
       "${zelk_derived}")
]])
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/package/cpack_project_config.cmake
       CONTENT "${zelk_cpack_config}")
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/package/cpack_project_config.cmake)
  unset(zelk_shlibdeps_dir)
  unset(zelk_cpack_config)
else()
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "${ZELK_DEB_RUNTIME_LIBRARIES}")
endif()
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "metered SAT-solver plug-ins and the zelk host that runs them
zelk runs, benches and compares solver plug-ins whose every call is metered
(fuel with a hard stop, an execution signature, memory counters). This
package holds the zelk command line and zelk's own local-search solver.")

set(CPACK_DEBIAN_SDK_PACKAGE_NAME zelk-dev)
set(CPACK_DEBIAN_SDK_PACKAGE_SECTION devel)
set(CPACK_COMPONENT_SDK_DEPENDS runtime)
# Metered plug-ins are compiled by the clang whose LLVM the pass is built for.
set(CPACK_DEBIAN_SDK_PACKAGE_DEPENDS
    "${ZELK_DEB_SHARED_LIBRARIES}, clang-${ZELK_LLVM_MAJOR}")
set(CPACK_DEBIAN_SDK_PACKAGE_RECOMMENDS "cmake (>= 3.25)")
set(CPACK_DEBIAN_SDK_PACKAGE_SUGGESTS "pkgconf")
set(CPACK_COMPONENT_SDK_DESCRIPTION
  "build your own metered solver plug-ins for zelk
The public C ABI (zelk/plugin.h), the C++ support headers, the metering pass
(a clang-${ZELK_LLVM_MAJOR} plug-in) and runtime, and a CMake package:
find_package(Zelk) gives zelk_add_plugin(), which builds any solver as a
metered plug-in that zelk can run, bench and compare. With an example.")

# Each package's /usr/share/doc/PACKAGE holds the copyright file and the
# changelog, compressed as Debian's policy wants (gzip -9n: no time stamp,
# so every build gives the same bytes).
set(zelk_changelog ${CMAKE_BINARY_DIR}/package/changelog.gz)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_SOURCE_DIR}/packaging/debian/changelog)
execute_process(COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/packaging/debian/changelog
                OUTPUT_FILE ${zelk_changelog} COMMAND_ERROR_IS_FATAL ANY)
foreach(zelk_component runtime sdk)
  set(zelk_package zelk)
  if(zelk_component STREQUAL sdk)
    set(zelk_package zelk-dev)
  endif()
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/copyright ${zelk_changelog}
          DESTINATION share/doc/${zelk_package} COMPONENT ${zelk_component})
endforeach()
unset(zelk_component)
unset(zelk_package)

include(CPack)
