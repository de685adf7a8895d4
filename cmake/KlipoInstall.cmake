# Install rules. Resources go where ResourceLocator looks for them:
# <prefix>/share/klipo/resources, which is both "beside the installed program"
# (bin/../share/klipo/resources) and, for the usual prefixes, one of its
# fixed system roots. Generated resources (device frames, backgrounds, cue
# sounds, the phone model, the gallery's thumbnails, the command-line tool's
# archive when one is shipped) come from the build tree, committed ones from
# resources/.

install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/
  DESTINATION ${KLIPO_INSTALL_RESOURCES_DIR}
  COMPONENT resources
  PATTERN "README.md" EXCLUDE)
install(DIRECTORY ${PROJECT_BINARY_DIR}/resources/
  DESTINATION ${KLIPO_INSTALL_RESOURCES_DIR}
  COMPONENT resources
  PATTERN ".*" EXCLUDE)

if(KLIPO_BUILD_TESTS)
  # Installs into a scratch prefix and checks that every generated resource
  # arrives where the locator looks.
  add_test(NAME KlipoInstall.ResourcesLandWhereTheLocatorLooks
    COMMAND ${CMAKE_COMMAND}
      -DBUILD_DIR=${PROJECT_BINARY_DIR}
      -DPREFIX=${PROJECT_BINARY_DIR}/install-check
      -DRESOURCES_DIR=${KLIPO_INSTALL_RESOURCES_DIR}
      -P ${PROJECT_SOURCE_DIR}/cmake/CheckInstall.cmake)
endif()
