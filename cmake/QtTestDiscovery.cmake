# Run after a Qt Test program is built: lists its test functions
# (`<program> -functions`) and writes one ctest per function into OUTPUT,
# named <PREFIX>.<function>, run offscreen in a process of its own.
# EMULATOR, when given, runs the program (a cross build's).
#   cmake -D PROGRAM=... [-D EMULATOR=...] -D OUTPUT=... -D PREFIX=... -D LABEL=... -D TIMEOUT=... -P QtTestDiscovery.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${EMULATOR} ${PROGRAM} -functions
  OUTPUT_VARIABLE listed RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${PROGRAM} -functions failed: ${failed}")
endif()
string(REPLACE "\n" ";" lines "${listed}")
set(command "")
foreach(word IN LISTS EMULATOR PROGRAM)
  string(APPEND command "[=[${word}]=] ")
endforeach()
set(script "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][A-Za-z_0-9]*)\\(\\)$")
    set(name "${PREFIX}.${CMAKE_MATCH_1}")
    string(APPEND script "add_test([=[${name}]=] ${command}[=[${CMAKE_MATCH_1}]=])\n")
    string(APPEND script "set_tests_properties([=[${name}]=] PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen "
                         "LABELS ${LABEL} TIMEOUT ${TIMEOUT})\n")
  endif()
endforeach()
if(script STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} lists no test functions")
endif()
file(WRITE "${OUTPUT}" "${script}")
