# cmake -DBUILD_DIR=… -DPREFIX=… -DPROGRAM=… -P CheckInstalled.cmake
# Installs the helper programs into PREFIX and fails unless the picture
# reader is at PROGRAM (relative to PREFIX): beside bin/, where the image
# folder looks for it from an installed program.
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/InstallComponent.cmake)
klipo_install_component(helpers)
if(NOT EXISTS ${PREFIX}/${PROGRAM})
  message(FATAL_ERROR "not installed: ${PROGRAM}")
endif()
file(REMOVE_RECURSE ${PREFIX})
