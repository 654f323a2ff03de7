# What a user copies, by `cmake --install` or as the ZIP of the `package`
# target: Brisolt.dll and the stand-in host, optimised and stripped, each
# with its debug information beside it in a file that gdb finds through the
# debug link; the host's type library, the README, a plain-text install
# note and the licence. The tests are not installed.
# The note is for Notepad: Windows line ends, the version filled in.
configure_file(${CMAKE_SOURCE_DIR}/resources/INSTALL.txt.in ${CMAKE_BINARY_DIR}/INSTALL.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/KavrelTypeLib.tlb
              ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_BINARY_DIR}/INSTALL.txt ${CMAKE_SOURCE_DIR}/LICENSE
        DESTINATION .)
foreach(target Brisolt brisolt-host)
  install(CODE "
    set(BRISOLT_OBJCOPY \"${CMAKE_OBJCOPY}\")
    set(BRISOLT_BINARY \"$<TARGET_FILE:${target}>\")
    include(\"${CMAKE_CURRENT_LIST_DIR}/InstallStripped.cmake\")")
endforeach()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Brisolt)
set(CPACK_PACKAGE_VENDOR "Brisolt Project")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(BRISOLT_PACKAGE_NAME Brisolt-${PROJECT_VERSION}-win32)
set(CPACK_PACKAGE_FILE_NAME ${BRISOLT_PACKAGE_NAME})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
set(BRISOLT_PACKAGE_FILE ${CPACK_OUTPUT_FILE_PREFIX}/${BRISOLT_PACKAGE_NAME}.zip)
include(CPack)
