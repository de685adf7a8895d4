# cmake -DSOURCE_DIR=… -DWORK_DIR=… -P CheckEngineArchives.cmake
# Packs made-up archives and ships each through cmake/KlipoEngineArchive.cmake
# as a configure would: the engine's layout lands as engine.tar.gz, anything
# else fails the configure and ships nothing.
file(REMOVE_RECURSE ${WORK_DIR})
set(tree ${WORK_DIR}/tree)
file(WRITE ${tree}/klipo "#!/bin/sh\necho 0.5.4\n")
file(WRITE ${tree}/Klipo_klipo.bundle/skill.md "skill\n")
file(WRITE ${tree}/KlipoRender_KlipoRender.bundle/looks.json "{}\n")
file(WRITE ${tree}/README.md "hi\n")
# The same names, with the tool as a folder.
set(folder_tree ${WORK_DIR}/folder-tree)
file(WRITE ${folder_tree}/klipo/inner "x\n")
file(WRITE ${folder_tree}/Klipo_klipo.bundle/skill.md "skill\n")
file(WRITE ${folder_tree}/KlipoRender_KlipoRender.bundle/looks.json "{}\n")
file(WRITE ${WORK_DIR}/not-an-archive.tar.gz "just text\n")

# pack(<name> <folder> <tar flags> <members...>)
function(pack name folder flags)
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar ${flags} ${WORK_DIR}/${name} ${ARGN}
    WORKING_DIRECTORY ${folder} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cannot pack ${name}")
  endif()
endfunction()
set(engine klipo Klipo_klipo.bundle KlipoRender_KlipoRender.bundle)
pack(engine.tar.gz ${tree} czf ${engine})
pack(dot-slash.tar.gz ${tree} czf ./klipo ./Klipo_klipo.bundle ./KlipoRender_KlipoRender.bundle)
pack(plain.tar ${tree} cf ${engine})
pack(no-tool.tar.gz ${tree} czf Klipo_klipo.bundle KlipoRender_KlipoRender.bundle)
pack(no-bundle.tar.gz ${tree} czf klipo Klipo_klipo.bundle)
pack(extra.tar.gz ${tree} czf ${engine} README.md)
pack(tool-folder.tar.gz ${folder_tree} czf ${engine})
file(MAKE_DIRECTORY ${WORK_DIR}/a-folder.tar.gz)

# archive, whether it ships
set(cases
  engine.tar.gz YES
  dot-slash.tar.gz YES
  plain.tar NO
  not-an-archive.tar.gz NO
  no-tool.tar.gz NO
  no-bundle.tar.gz NO
  extra.tar.gz NO
  tool-folder.tar.gz NO
  a-folder.tar.gz NO
  missing.tar.gz NO)
set(failures)
while(cases)
  list(POP_FRONT cases name ships)
  set(resources ${WORK_DIR}/resources-${name})
  execute_process(COMMAND ${CMAKE_COMMAND} -DARCHIVE=${WORK_DIR}/${name} -DRESOURCES_DIR=${resources}
      -P ${SOURCE_DIR}/cmake/KlipoEngineArchive.cmake
    RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  if(ships)
    file(SHA256 ${WORK_DIR}/${name} want)
    file(SHA256 ${resources}/engine.tar.gz got)
    if(NOT result EQUAL 0 OR NOT want STREQUAL got)
      list(APPEND failures "${name} should ship")
    endif()
  elseif(result EQUAL 0)
    list(APPEND failures "${name} should fail the configure")
  endif()
endwhile()

# An empty archive ships none and clears an earlier copy.
file(WRITE ${WORK_DIR}/resources-none/engine.tar.gz "stale")
execute_process(COMMAND ${CMAKE_COMMAND} -DARCHIVE= -DRESOURCES_DIR=${WORK_DIR}/resources-none
    -P ${SOURCE_DIR}/cmake/KlipoEngineArchive.cmake RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR EXISTS ${WORK_DIR}/resources-none/engine.tar.gz)
  list(APPEND failures "no archive should ship none")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
if(failures)
  string(REPLACE ";" "\n  " failures "${failures}")
  message(FATAL_ERROR "engine archive checks failed:\n  ${failures}")
endif()
