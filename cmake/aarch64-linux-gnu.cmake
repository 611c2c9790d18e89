# Cross build for 64-bit Arm Linux: clang targeting aarch64-linux-gnu against
# Debian's cross runtime (libc6-dev-arm64-cross, libstdc++-12-dev-arm64-cross,
# libgcc-12-dev-arm64-cross), linked with lld. Target programs run on the
# build machine under user-mode qemu; `scripts/bootstrap --aarch64` installs
# all of it.
#
# clang finds the C and C++ runtimes beside the cross gcc installation
# (lib/gcc-cross/aarch64-linux-gnu), so no --sysroot is given: Debian's cross
# layout is <prefix>/aarch64-linux-gnu/{include,lib}, not a sysroot tree.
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

# Where Debian puts the target's runtime: the dynamic loader and libraries
# the emulator needs, and the only place target libraries may come from.
set(ZELK_TARGET_RUNTIME_ROOT /usr/${ZELK_TARGET_TRIPLE} CACHE PATH
    "the target's runtime libraries (Debian's cross packages)")
set(CMAKE_FIND_ROOT_PATH ${ZELK_TARGET_RUNTIME_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
# Header-only packages (nlohmann-json, CLI11) are architecture independent.
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# CTest, gtest_discover_tests and add_custom_command run target programs
# through this; tests that start target programs themselves get it as a
# compile definition (tests/CMakeLists.txt).
find_program(ZELK_QEMU_AARCH64 qemu-aarch64)
if(NOT ZELK_QEMU_AARCH64)
  message(FATAL_ERROR "qemu-aarch64 not found: run scripts/bootstrap --aarch64")
endif()
# The guest's loader reads the build machine's ld.so.cache, which names
# Debian's multiarch arm64 libc where that is installed (a newer build than
# the cross one): the library path keeps the loader and libc a matched pair.
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZELK_QEMU_AARCH64} -L ${ZELK_TARGET_RUNTIME_ROOT}
    -E LD_LIBRARY_PATH=${ZELK_TARGET_RUNTIME_ROOT}/lib)
