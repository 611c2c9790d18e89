# Runs two commands and requires the same standard output from both, less
# the lines that start with IGNORE, and a zero exit status from each.
#
#   cmake -DFIRST=word|word... -DSECOND=word|word... [-DIGNORE=regex]
#         [-DREQUIRE=file|file...] -DOUTPUT=prefix -P compare_outputs.cmake
#
# Commands are '|'-separated words (a target program carries its emulator's
# words in front). The outputs compared are kept as OUTPUT.first and
# OUTPUT.second for a look after a failure. When a REQUIRE file is missing
# (another build's program that was never built) the comparison is skipped:
# the message starts with "skipped:", which the test's
# SKIP_REGULAR_EXPRESSION matches.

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
  if(IGNORE)
    string(REGEX REPLACE "\n(${IGNORE})[^\n]*" "" output "\n${output}")
    string(REGEX REPLACE "^\n" "" output "${output}")
  endif()
  file(WRITE "${OUTPUT}.${which}" "${output}")
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

run_command("${FIRST}" first first)
run_command("${SECOND}" second second)

if(NOT first STREQUAL second)
  execute_process(COMMAND diff -u "${OUTPUT}.first" "${OUTPUT}.second" OUTPUT_VARIABLE difference)
  string(SUBSTRING "${difference}" 0 6000 difference)
  message(FATAL_ERROR "the outputs differ (lines starting with '${IGNORE}' ignored):\n"
                      "  first:  ${FIRST}\n  second: ${SECOND}\n${difference}")
endif()
string(REGEX MATCHALL "\n" newlines "${first}")
list(LENGTH newlines count)
message(STATUS "same output, ${count} lines (lines starting with '${IGNORE}' ignored):\n"
               "  first:  ${FIRST}\n  second: ${SECOND}")
