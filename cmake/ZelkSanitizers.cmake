# Sanitizer builds, chosen with the cache variable ZELK_SANITIZER:
#   address  AddressSanitizer and UndefinedBehaviorSanitizer (LeakSanitizer
#            comes with AddressSanitizer), halting on the first report
#   thread   ThreadSanitizer
#   (empty)  no sanitizer
#
# The flags reach every target but MODULE libraries: the metering pass is a
# module loaded into clang itself, which carries no sanitizer runtime.
# Executables link the runtime; the plug-ins, shared objects dlopen'ed by
# them, use the executable's runtime and so leave its symbols undefined
# (zelk_add_plugin drops -z defs for these builds).
set(ZELK_SANITIZER "" CACHE STRING "sanitizer build: address, thread, or empty for none")
set_property(CACHE ZELK_SANITIZER PROPERTY STRINGS "" address thread)

if(ZELK_SANITIZER STREQUAL "address")
  set(ZELK_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all)
elseif(ZELK_SANITIZER STREQUAL "thread")
  set(ZELK_SANITIZER_FLAGS -fsanitize=thread)
elseif(ZELK_SANITIZER STREQUAL "")
  return()
else()
  message(FATAL_ERROR "ZELK_SANITIZER is '${ZELK_SANITIZER}'; use address, thread or nothing")
endif()

# Whole stacks in reports, also through the solver's inlined hot loops.
list(APPEND ZELK_SANITIZER_FLAGS -fno-omit-frame-pointer)

set(zelk_sanitized "$<NOT:$<STREQUAL:$<TARGET_PROPERTY:TYPE>,MODULE_LIBRARY>>")
add_compile_options("$<${zelk_sanitized}:${ZELK_SANITIZER_FLAGS}>")
add_link_options("$<${zelk_sanitized}:${ZELK_SANITIZER_FLAGS}>")
unset(zelk_sanitized)
