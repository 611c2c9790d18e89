# Checks a plug-in's dynamic symbol table against the version script and
# against the same plug-in built for another target: the same names, each
# with the same type, binding and visibility, and the globals with the same
# sizes (code sizes differ between targets, data sizes must not).
#
#   cmake -DREADELF=llvm-readelf -DPLUGIN=lib.so -DVERSION_SCRIPT=plugin.map
#         [-DREFERENCE_PLUGIN=other-target/lib.so] -P compare_exports.cmake
#
# When the reference is not built the cross-target half is skipped (the
# test's SKIP_REGULAR_EXPRESSION matches "skipped the cross-target
# comparison") after the version script half has passed; a native build
# passes no reference.
cmake_minimum_required(VERSION 3.25)

function(defined_exports plugin out)
  execute_process(COMMAND ${READELF} --dyn-syms --wide ${plugin}
                  OUTPUT_VARIABLE table RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${READELF} failed on ${plugin}: ${errors}")
  endif()
  string(REPLACE "\n" ";" lines "${table}")
  set(rows "")
  foreach(line IN LISTS lines)
    # Num: Value Size Type Bind Vis Ndx Name
    if(line MATCHES "^ *[0-9]+: +[0-9a-f]+ +([0-9]+|0x[0-9a-f]+) +([A-Z_]+) +([A-Z_]+) +([A-Z_]+) +([A-Z0-9_]+) +([^ ]+)$")
      set(size ${CMAKE_MATCH_1})
      set(type ${CMAKE_MATCH_2})
      set(bind ${CMAKE_MATCH_3})
      set(visibility ${CMAKE_MATCH_4})
      set(section ${CMAKE_MATCH_5})
      set(name ${CMAKE_MATCH_6})
      if(section STREQUAL "UND")
        continue()
      endif()
      if(NOT type STREQUAL "OBJECT" AND NOT type STREQUAL "TLS")
        set(size "-")
      endif()
      list(APPEND rows "${name} ${type} ${bind} ${visibility} size=${size}")
    endif()
  endforeach()
  list(SORT rows)
  set(${out} "${rows}" PARENT_SCOPE)
endfunction()

defined_exports(${PLUGIN} exports)
if(NOT exports)
  message(FATAL_ERROR "${PLUGIN} exports nothing (or ${READELF} printed no table)")
endif()

# The names in the version script's global: section.
file(READ ${VERSION_SCRIPT} script)
string(REGEX MATCH "global:([^}]*)local:" global_section "${script}")
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" names "${CMAKE_MATCH_1}")
list(SORT names)
set(exported_names "")
foreach(row IN LISTS exports)
  string(REGEX MATCH "^[^ ]+" name "${row}")
  list(APPEND exported_names ${name})
endforeach()
if(NOT exported_names STREQUAL names)
  string(REPLACE ";" "\n  " want "${names}")
  string(REPLACE ";" "\n  " have "${exports}")
  message(FATAL_ERROR "${PLUGIN} exports\n  ${have}\nbut the version script lists\n  ${want}")
endif()
foreach(row IN LISTS exports)
  if(NOT row MATCHES " GLOBAL DEFAULT ")
    message(FATAL_ERROR "${PLUGIN}: not a global, default-visibility export: ${row}")
  endif()
endforeach()
string(REPLACE ";" "\n  " shown "${exports}")
message(STATUS "${PLUGIN} exports exactly the version script's symbols:\n  ${shown}")

if(NOT REFERENCE_PLUGIN)
  return() # a native build: nothing to compare with
endif()
if(NOT EXISTS "${REFERENCE_PLUGIN}")
  message(STATUS "skipped the cross-target comparison: ${REFERENCE_PLUGIN} is not built")
  return()
endif()
defined_exports(${REFERENCE_PLUGIN} reference)
if(NOT exports STREQUAL reference)
  string(REPLACE ";" "\n  " have "${exports}")
  string(REPLACE ";" "\n  " want "${reference}")
  message(FATAL_ERROR "${PLUGIN} exports\n  ${have}\nbut ${REFERENCE_PLUGIN} exports\n  ${want}")
endif()
message(STATUS "and the same symbols, types and sizes as ${REFERENCE_PLUGIN}")
