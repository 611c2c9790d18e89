# Checks that a plug-in reaches its thread-locals through a dynamic TLS
# model: a library loaded with dlopen cannot count on static TLS space, so
# there must be no initial-exec relocations and no STATIC_TLS flag. On
# aarch64 the model is TLS descriptors (R_AARCH64_TLSDESC); on x86_64 the
# hidden counters use local-dynamic (R_X86_64_DTPMOD64) or descriptors.
#
#   cmake -DREADELF=llvm-readelf -DPLUGIN=lib.so -P check_tls.cmake
cmake_minimum_required(VERSION 3.25)

function(readelf option out)
  execute_process(COMMAND ${READELF} ${option} --wide ${PLUGIN}
                  OUTPUT_VARIABLE text RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${READELF} ${option} failed on ${PLUGIN}: ${errors}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

readelf(--file-header header)
readelf(--dynamic dynamic)
readelf(--relocs relocations)
readelf(--program-headers segments)

if(dynamic MATCHES "STATIC_TLS")
  message(FATAL_ERROR "${PLUGIN} is flagged STATIC_TLS: it needs static TLS space")
endif()
string(REGEX MATCHALL "R_[A-Z0-9_]*(TPREL|TPOFF|GOTTPREL)[A-Z0-9_]*" static_relocations "${relocations}")
if(static_relocations)
  list(REMOVE_DUPLICATES static_relocations)
  message(FATAL_ERROR "${PLUGIN} has initial-exec TLS relocations: ${static_relocations}")
endif()

if(NOT segments MATCHES "\n *TLS ")
  message(STATUS "${PLUGIN} has no thread-locals")
  return()
endif()
if(header MATCHES "AArch64")
  set(dynamic_model "R_AARCH64_TLSDESC")
elseif(header MATCHES "X86-64|Advanced Micro Devices X86-64")
  set(dynamic_model "R_X86_64_DTPMOD64|R_X86_64_TLSDESC")
else()
  message(FATAL_ERROR "${PLUGIN}: no TLS expectation for this machine:\n${header}")
endif()
if(NOT relocations MATCHES "${dynamic_model}")
  message(FATAL_ERROR "${PLUGIN} has thread-locals but no ${dynamic_model} relocation")
endif()
string(REGEX MATCH "${dynamic_model}" used "${relocations}")
message(STATUS "${PLUGIN} reaches its thread-locals through ${used}")
