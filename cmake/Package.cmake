# The release archive for Windows users: sonvire-<version>-win32.zip with the
# three programs, the report decoder, the sample gain plug-in and README.txt,
# all side by side at the top of the archive, as they must sit after unzipping.
# Made by the package_zip target, which is part of the default build, so a
# broken package breaks the build.

set(SONVIRE_PACKAGE_NAME sonvire-${PROJECT_VERSION}-win32)
set(SONVIRE_PACKAGE_ZIP ${CMAKE_BINARY_DIR}/${SONVIRE_PACKAGE_NAME}.zip)
set(SONVIRE_PACKAGE_README ${CMAKE_BINARY_DIR}/package/README.txt)
set(SONVIRE_PACKAGE_TARGETS sonvire Kestrum Lorvant kestrum-decode sonvire-gain)

# Windows users read it in Notepad: CR LF line ends; the version fills in here.
configure_file(${CMAKE_SOURCE_DIR}/packaging/README.txt ${SONVIRE_PACKAGE_README}
               @ONLY NEWLINE_STYLE CRLF)

set(package_files ${SONVIRE_PACKAGE_README})
foreach(target ${SONVIRE_PACKAGE_TARGETS})
  list(APPEND package_files $<TARGET_FILE:${target}>)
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
  DEPENDS ${SONVIRE_PACKAGE_TARGETS} ${SONVIRE_PACKAGE_README} ${CMAKE_SOURCE_DIR}/packaging/make-zip.cmake
  COMMENT "Packing ${SONVIRE_PACKAGE_NAME}.zip"
  VERBATIM)
add_custom_target(package_zip ALL DEPENDS ${SONVIRE_PACKAGE_ZIP})
