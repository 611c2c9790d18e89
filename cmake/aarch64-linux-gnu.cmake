# Cross build for 64-bit Arm Linux: clang targeting aarch64-linux-gnu against
# Debian's multiarch arm64 packages (libc6-dev:arm64, libstdc++-12-dev:arm64,
# libseccomp-dev:arm64, ...), linked with lld. Target programs run on the
# build machine under user-mode qemu; `scripts/bootstrap --aarch64` installs
# all of it. The zelk SDK installs this file as
# share/zelk/aarch64-linux-gnu.cmake, so that zelk_add_plugin builds Arm
# plug-ins out of tree with the same pass.
#
# Multiarch puts the target's libraries in /usr/lib/aarch64-linux-gnu and its
# headers in /usr/include/aarch64-linux-gnu, beside the build machine's, and
# clang looks there for this triple by itself, so no --sysroot is given. The
# same C library serves building, the emulator and the arm64 package.
# Thread-locals use the dynamic TLS model with TLS descriptors, clang's
# default for shared objects on aarch64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(ZELK_TARGET_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER clang-19)
set(CMAKE_CXX_COMPILER clang++-19)
set(CMAKE_C_COMPILER_TARGET ${ZELK_TARGET_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${ZELK_TARGET_TRIPLE})
set(CMAKE_ASM_COMPILER_TARGET ${ZELK_TARGET_TRIPLE})

foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld")
endforeach()

# Target libraries come from the target's multiarch folders only, never from
# the build machine's: CMake searches <prefix>/lib/<CMAKE_LIBRARY_ARCHITECTURE>.
set(CMAKE_LIBRARY_ARCHITECTURE ${ZELK_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH /usr)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
# Headers: the target's own in include/aarch64-linux-gnu, the rest shared.
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# CTest, gtest_discover_tests and add_custom_command run target programs
# through this, where it is installed (this tree's tests need it; a plug-in
# built against an installed zelk with this file does not). The emulator
# needs no library path: the programs name /lib/ld-linux-aarch64.so.1,
# which multiarch installs, and that loader finds the arm64 libraries
# through the machine's ld.so.cache.
find_program(ZELK_QEMU_AARCH64 qemu-aarch64)
if(ZELK_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZELK_QEMU_AARCH64})
endif()
