# Each folder of a library is its own static target, so a change rebuilds one
# folder and a folder's tests link only what they use. Cycles between folders
# are allowed: CMake repeats static libraries of a cycle on the link line.
#
# klipo_module(<lib> <folder> [DEPS targets...] [LIBS link-items...])
#   sources:  <lib-dir>/<folder>/*.cpp          -> target <lib>_<folder>
#   tests:    <lib-dir>/tests/<folder>/*.cpp    -> executable <lib>_<folder>_tests
function(klipo_module lib folder)
  cmake_parse_arguments(M "" "" "DEPS;LIBS;TEST_LIBS" ${ARGN})
  set(target ${lib}_${folder})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${M_DEPS} ${M_LIBS})
  else()
    # A folder that holds no code yet still stands in the dependency graph.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${M_DEPS} ${M_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY ${lib}_MODULES ${target})

  if(KLIPO_BUILD_TESTS)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/${folder}/*.cpp)
    if(tests)
      add_executable(${target}_tests ${tests})
      target_link_libraries(${target}_tests PRIVATE ${target} ${M_TEST_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
      target_compile_definitions(${target}_tests PRIVATE
        KLIPO_FIXTURES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures")
      gtest_discover_tests(${target}_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS ${lib})
    endif()
  endif()
endfunction()

# The library target itself: every folder target of <lib>.
function(klipo_library lib)
  get_property(modules GLOBAL PROPERTY ${lib}_MODULES)
  add_library(${lib} INTERFACE)
  target_link_libraries(${lib} INTERFACE ${modules})
endfunction()

# klipo_qtest(<target> LABEL <label> TIMEOUT <seconds>)
#   A Qt Test program: after each build its test functions are listed and
#   each becomes a ctest of its own (<target>.<function>), run offscreen in a
#   process of its own.
function(klipo_qtest target)
  cmake_parse_arguments(Q "" "LABEL;TIMEOUT" "" ${ARGN})
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_functions.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D PROGRAM=$<TARGET_FILE:${target}> -D "EMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
            -D OUTPUT=${list_file} -D PREFIX=${target}
            -D LABEL=${Q_LABEL} -D TIMEOUT=${Q_TIMEOUT} -P ${PROJECT_SOURCE_DIR}/cmake/QtTestDiscovery.cmake
    BYPRODUCTS ${list_file}
    VERBATIM)
  # Until the program is built there is nothing to list: a test says so.
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS \"${list_file}\")\n  include(\"${list_file}\")\nelse()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
