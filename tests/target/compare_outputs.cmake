# Runs two commands and requires the same standard output from both, less
# the lines that start with IGNORE_LINES, and a zero exit status from each.
#
#   cmake -DFIRST=word|word... -DSECOND=word|word... [-DIGNORE_LINES=regex]
#         [-DREQUIRE=file|file...] -DOUTPUT=prefix -P compare_outputs.cmake
#
# Commands are '|'-separated words (a target program carries its emulator's
# words in front). The outputs compared are kept as OUTPUT.first and
# OUTPUT.second for a look after a failure. When a REQUIRE file is missing
# (another build's program that was never built) the comparison is skipped:
# the message starts with "skipped:", which the test's
# SKIP_REGULAR_EXPRESSION matches.
cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" REQUIRE "${REQUIRE}")
foreach(file IN LISTS REQUIRE)
  if(NOT EXISTS "${file}")
    message(STATUS "skipped: ${file} is not built (build that configuration first)")
    return()
  endif()
endforeach()

function(run_command words which out)
  string(REPLACE "|" ";" command "${words}")
  execute_process(COMMAND ${command} OUTPUT_VARIABLE output ERROR_VARIABLE errors
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${words}\nended with ${status}:\n${errors}")
  endif()
  if(output STREQUAL "")
    message(FATAL_ERROR "${words} printed nothing")
  endif()
  if(IGNORE_LINES)
    string(REGEX REPLACE "\n(${IGNORE_LINES})[^\n]*" "" output "\n${output}")
    string(REGEX REPLACE "^\n" "" output "${output}")
  endif()
  file(WRITE "${OUTPUT}.${which}" "${output}")
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

run_command("${FIRST}" first first)
run_command("${SECOND}" second second)

if(NOT first STREQUAL second)
  # Straight to the test's output: message() would reflow the lines.
  execute_process(COMMAND diff -u "${OUTPUT}.first" "${OUTPUT}.second")
  message(FATAL_ERROR "the outputs differ (lines starting with '${IGNORE_LINES}' ignored):\n"
                      "  first:  ${FIRST}\n  second: ${SECOND}")
endif()
string(REGEX MATCHALL "\n" newlines "${first}")
list(LENGTH newlines count)
message(STATUS "same output, ${count} lines (lines starting with '${IGNORE_LINES}' ignored):\n"
               "  first:  ${FIRST}\n  second: ${SECOND}")
