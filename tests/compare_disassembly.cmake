# Checks that two builds of a shared library hold the same machine code:
# llvm-objdump's disassembly of both, less the line that names the file,
# must be equal line for line.
#
#   cmake -DOBJDUMP=llvm-objdump -DEXPECTED=a.so -DACTUAL=b.so -P compare_disassembly.cmake
cmake_minimum_required(VERSION 3.25)

function(disassembly library out)
  execute_process(COMMAND ${OBJDUMP} -d ${library}
                  OUTPUT_VARIABLE text RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -d ${library} failed: ${errors}")
  endif()
  string(REGEX REPLACE "[^\n]*file format[^\n]*\n" "" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

disassembly(${EXPECTED} expected)
disassembly(${ACTUAL} actual)
if(NOT expected STREQUAL actual)
  string(REPLACE "\n" ";" expected_lines "${expected}")
  string(REPLACE "\n" ";" actual_lines "${actual}")
  list(LENGTH expected_lines count)
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    list(GET expected_lines ${index} want)
    list(GET actual_lines ${index} got)
    if(NOT want STREQUAL got)
      message(FATAL_ERROR "${ACTUAL} differs from ${EXPECTED} in its machine code, first at "
                          "line ${index} of the disassembly:\n  ${want}\n  ${got}")
    endif()
  endforeach()
  message(FATAL_ERROR "${ACTUAL} differs from ${EXPECTED} in the length of its disassembly")
endif()
string(LENGTH "${expected}" bytes)
message(STATUS "${ACTUAL}: the same machine code as ${EXPECTED} (${bytes} bytes of disassembly)")
