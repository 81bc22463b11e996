# The release archive for Windows users: sonvire-<version>-win32.zip with the
# three programs, the report decoder, the sample gain plug-in, README.txt,
# Sonvire's licence (LICENSE.txt) and the notices of the libraries linked into
# them (NOTICES.txt), all side by side at the top of the archive, as they must
# sit after unzipping.
# Made by the package_zip target, which is part of the default build, so a
# broken package breaks the build.

set(SONVIRE_PACKAGE_NAME sonvire-${PROJECT_VERSION}-win32)
set(SONVIRE_PACKAGE_ZIP ${CMAKE_BINARY_DIR}/${SONVIRE_PACKAGE_NAME}.zip)
set(SONVIRE_PACKAGE_TARGETS sonvire Kestrum Lorvant kestrum-decode sonvire-gain)

# Windows users read them in Notepad: CR LF line ends; the version fills in here.
set(package_texts "")
foreach(text packaging/README.txt packaging/NOTICES.txt LICENSE)
  get_filename_component(name ${text} NAME_WE)
  configure_file(${CMAKE_SOURCE_DIR}/${text} ${CMAKE_BINARY_DIR}/package/${name}.txt @ONLY NEWLINE_STYLE CRLF)
  list(APPEND package_texts ${CMAKE_BINARY_DIR}/package/${name}.txt)
endforeach()
set(package_files ${package_texts})

# Each shipped file's link map, where its tests see what the static link
# brought into it and check that NOTICES.txt carries the notice of each.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/package/link-maps)
foreach(target ${SONVIRE_PACKAGE_TARGETS})
  list(APPEND package_files $<TARGET_FILE:${target}>)
  if(NOT MSVC)
    target_link_options(${target} PRIVATE "LINKER:-Map=${CMAKE_BINARY_DIR}/package/link-maps/$<TARGET_FILE_NAME:${target}>.map")
  endif()
endforeach()

add_custom_command(
  OUTPUT ${SONVIRE_PACKAGE_ZIP}
  COMMAND ${CMAKE_COMMAND}
          -DSTAGE_DIR=${CMAKE_BINARY_DIR}/package/${SONVIRE_PACKAGE_NAME}
          -DARCHIVE=${SONVIRE_PACKAGE_ZIP}
          "-DFILES=${package_files}"
          -DSTRIP=${CMAKE_STRIP}
          -P ${CMAKE_SOURCE_DIR}/packaging/make-zip.cmake
  # Target names: each is built first, and a rebuilt program remakes the archive.
  DEPENDS ${SONVIRE_PACKAGE_TARGETS} ${package_texts} ${CMAKE_SOURCE_DIR}/packaging/make-zip.cmake
  COMMENT "Packing ${SONVIRE_PACKAGE_NAME}.zip"
  VERBATIM)
add_custom_target(package_zip ALL DEPENDS ${SONVIRE_PACKAGE_ZIP})
