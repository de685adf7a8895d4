# The command-line tool `klipo` is a program of its own, built elsewhere. A
# packager ships it with the editor by pointing KLIPO_ENGINE_ARCHIVE at its
# archive: a gzip-compressed tar holding the tool `klipo` and its two resource
# bundles at the top level, nothing else. The archive is checked here, at
# configure time, and lands as "engine.tar.gz" among the resources, where the
# editor finds it in the build tree and, installed, beside the program.
#
# Run as a script it checks and ships one archive, as the tests do:
#   cmake -DARCHIVE=<engine.tar.gz> -DRESOURCES_DIR=<folder> -P KlipoEngineArchive.cmake
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

# Fails the configure unless `archive` unpacks to exactly what the installer
# accepts: the tool as a file and the two bundles as folders.
function(klipo_check_engine_archive archive)
  set(what "KLIPO_ENGINE_ARCHIVE (${archive})")
  if(NOT IS_ABSOLUTE "${archive}" OR NOT EXISTS "${archive}" OR IS_DIRECTORY "${archive}")
    message(FATAL_ERROR "${what} is not an existing file given by its absolute path")
  endif()
  file(READ "${archive}" magic LIMIT 2 HEX)
  if(NOT magic STREQUAL "1f8b")
    message(FATAL_ERROR "${what} is not gzip-compressed")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf "${archive}"
    OUTPUT_VARIABLE listing ERROR_QUIET RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} cannot be read as a tar archive")
  endif()
  set(bundles Klipo_klipo.bundle KlipoRender_KlipoRender.bundle)
  set(found)
  string(REPLACE "\n" ";" entries "${listing}")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^\\./" "" entry "${entry}")
    if(entry STREQUAL "" OR entry STREQUAL ".")
      continue()
    endif()
    string(REGEX MATCH "^[^/]+" top "${entry}")
    if(entry STREQUAL "klipo")
      list(APPEND found klipo)
    elseif(top STREQUAL "klipo")
      message(FATAL_ERROR "${what} holds `klipo` as a folder; the tool must be a file")
    elseif(top IN_LIST bundles)
      list(APPEND found ${top})
    else()
      message(FATAL_ERROR "${what} holds ${entry}, which is not part of the engine "
        "(only `klipo` and ${bundles} may stand at its top level)")
    endif()
  endforeach()
  foreach(needed klipo ${bundles})
    if(NOT needed IN_LIST found)
      message(FATAL_ERROR "${what} does not hold `${needed}`")
    endif()
  endforeach()
endfunction()

# Checks `archive` and copies it into `resources_dir` as engine.tar.gz; a
# change to the archive configures again. An empty `archive` ships none and
# removes a copy an earlier configure left.
function(klipo_ship_engine_archive archive resources_dir)
  set(shipped "${resources_dir}/engine.tar.gz")
  if(archive)
    klipo_check_engine_archive("${archive}")
    configure_file("${archive}" "${shipped}" COPYONLY)
  else()
    file(REMOVE "${shipped}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  klipo_ship_engine_archive("${ARCHIVE}" "${RESOURCES_DIR}")
endif()
