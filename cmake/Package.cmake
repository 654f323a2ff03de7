# What a user copies, as two ZIPs of the `release` target (or CMake's own
# `package` target, after building everything), or by `cmake --install`:
# - the program, Brisolt-<version>-win32.zip: Brisolt.dll and the stand-in
#   host, optimised and stripped, the host's type library, the user's
#   README.txt with the screenshot it names, and the licence;
# - its debug files, Brisolt-<version>-win32-symbols.zip, most of the size
#   and needed only to debug: the same folder inside, so that unpacked
#   beside the program each debug file lies beside its binary, where gdb
#   finds it through the binary's debug link.
# The tests are not installed.

# Each binary stripped beside its debug information (release/<name> and
# release/<name>.debug), made whenever the binary changes.
set(BRISOLT_RELEASE_FOLDER ${CMAKE_BINARY_DIR}/release)
set(release_files "")
foreach(binary Brisolt:Brisolt.dll brisolt-host:brisolt-host.exe)
  string(REPLACE ":" ";" binary ${binary})
  list(GET binary 0 target)
  list(GET binary 1 name)
  add_custom_command(OUTPUT ${BRISOLT_RELEASE_FOLDER}/${name} ${BRISOLT_RELEASE_FOLDER}/${name}.debug
    COMMAND ${CMAKE_COMMAND} -D BRISOLT_OBJCOPY=${CMAKE_OBJCOPY} -D BRISOLT_BINARY=$<TARGET_FILE:${target}>
            -D BRISOLT_FOLDER=${BRISOLT_RELEASE_FOLDER} -P ${CMAKE_CURRENT_LIST_DIR}/StripBinary.cmake
    DEPENDS ${target} ${CMAKE_CURRENT_LIST_DIR}/StripBinary.cmake
    COMMENT "Stripping ${name}, its debug information into ${name}.debug" VERBATIM)
  install(FILES ${BRISOLT_RELEASE_FOLDER}/${name} DESTINATION . COMPONENT program
          PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  install(FILES ${BRISOLT_RELEASE_FOLDER}/${name}.debug DESTINATION . COMPONENT symbols)
  list(APPEND release_files ${BRISOLT_RELEASE_FOLDER}/${name} ${BRISOLT_RELEASE_FOLDER}/${name}.debug)
endforeach()
add_custom_target(release_files ALL DEPENDS ${release_files})
add_dependencies(release_files KavrelTypeLib_idl)

# The user's README is for Notepad: Windows line ends, the version filled in.
configure_file(${CMAKE_SOURCE_DIR}/resources/README.txt.in ${CMAKE_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/KavrelTypeLib.tlb ${CMAKE_BINARY_DIR}/README.txt
              ${CMAKE_SOURCE_DIR}/LICENSE
        DESTINATION . COMPONENT program)
install(FILES ${CMAKE_SOURCE_DIR}/docs/screenshot.png DESTINATION . COMPONENT program)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Brisolt)
set(CPACK_PACKAGE_VENDOR "Brisolt Project")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(BRISOLT_PACKAGE_NAME Brisolt-${PROJECT_VERSION}-win32)
set(CPACK_PACKAGE_FILE_NAME ${BRISOLT_PACKAGE_NAME})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
set(CPACK_COMPONENTS_ALL program symbols)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_ARCHIVE_PROGRAM_FILE_NAME ${BRISOLT_PACKAGE_NAME})
set(CPACK_ARCHIVE_SYMBOLS_FILE_NAME ${BRISOLT_PACKAGE_NAME}-symbols)
set(BRISOLT_PACKAGE_FILE ${CPACK_OUTPUT_FILE_PREFIX}/${BRISOLT_PACKAGE_NAME}.zip)
set(BRISOLT_SYMBOLS_FILE ${CPACK_OUTPUT_FILE_PREFIX}/${BRISOLT_PACKAGE_NAME}-symbols.zip)
include(CPack)

# The two ZIPs after building only what they hold; CPack's staging folder
# (a third copy of everything) goes afterwards.
add_custom_target(release
  COMMAND ${CMAKE_CPACK_COMMAND} --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/_CPack_Packages
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  COMMENT "Packing ${BRISOLT_PACKAGE_NAME}.zip and ${BRISOLT_PACKAGE_NAME}-symbols.zip" VERBATIM)
add_dependencies(release release_files)
