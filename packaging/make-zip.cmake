# Stages the release files in a clean folder and packs them into a zip.
#   cmake -DSTAGE_DIR=dir -DARCHIVE=file.zip -DFILES=a;b;... [-DSTRIP=strip] -P make-zip.cmake
# The programs in the build tree keep their debugging information; the staged
# copies are stripped of it (when a strip tool is given), which leaves their
# code, imports and resources as they are.
foreach(required STAGE_DIR ARCHIVE FILES)
  if(NOT ${required})
    message(FATAL_ERROR "make-zip.cmake: ${required} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${STAGE_DIR})
file(MAKE_DIRECTORY ${STAGE_DIR})
set(names "")
foreach(file ${FILES})
  get_filename_component(name ${file} NAME)
  file(COPY ${file} DESTINATION ${STAGE_DIR})
  if(STRIP AND name MATCHES "\\.(exe|dll)$")
    # --strip-unneeded keeps what a DLL's exports and relocations need.
    execute_process(COMMAND ${STRIP} --strip-unneeded ${STAGE_DIR}/${name} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "make-zip.cmake: ${STRIP} failed on ${name}")
    endif()
  endif()
  list(APPEND names ${name})
endforeach()

file(REMOVE ${ARCHIVE})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ARCHIVE} --format=zip -- ${names}
                WORKING_DIRECTORY ${STAGE_DIR} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make-zip.cmake: packing ${ARCHIVE} failed")
endif()
