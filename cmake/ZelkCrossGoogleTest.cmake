# GoogleTest for a cross build: Debian's googletest package ships the sources,
# built here for the target with the project's compiler. Provides the same
# GTest:: targets as find_package(GTest) does for a native build.
set(ZELK_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources to build for the target")
if(NOT EXISTS ${ZELK_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "no GoogleTest sources in ${ZELK_GOOGLETEST_SOURCE_DIR}: "
                      "run scripts/bootstrap --aarch64")
endif()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
# Not our code: our warning flags are not its contract.
set(zelk_saved_compile_options "")
get_directory_property(zelk_saved_compile_options COMPILE_OPTIONS)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
add_subdirectory(${ZELK_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${zelk_saved_compile_options}")

# GoogleTest defines GTest::gtest and the like itself in newer releases.
foreach(library gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${library})
    add_library(GTest::${library} ALIAS ${library})
  endif()
endforeach()
