# cmake -DBUILD_DIR=… -DPREFIX=… -DPROGRAM=… -P CheckInstalled.cmake
# Installs the helper programs into PREFIX and fails unless the picture
# reader is at PROGRAM (relative to PREFIX): beside bin/, where the image
# folder looks for it from an installed program.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} --component helpers
  RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result})")
endif()
if(NOT EXISTS ${PREFIX}/${PROGRAM})
  message(FATAL_ERROR "not installed: ${PROGRAM}")
endif()
file(REMOVE_RECURSE ${PREFIX})
