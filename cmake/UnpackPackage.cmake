# The package tests' fixture: builds the release target, then unpacks its
# two ZIPs, the program and its debug files, side by side into one folder
# of the build tree, as a user would unpack them.
#   cmake -D BUILD_TREE=... -D PACKAGE=<zip> -D SYMBOLS=<zip> -D FOLDER=<unpack here> -P UnpackPackage.cmake
file(REMOVE "${PACKAGE}" "${SYMBOLS}")
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD_TREE}" --target release
                RESULT_VARIABLE failed OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(failed OR NOT EXISTS "${PACKAGE}" OR NOT EXISTS "${SYMBOLS}")
  message(FATAL_ERROR "building the release ZIPs failed:\n${log}")
endif()
file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")
foreach(zip "${PACKAGE}" "${SYMBOLS}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${zip}" WORKING_DIRECTORY "${FOLDER}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "unpacking ${zip} failed")
  endif()
  message(STATUS "${zip} unpacked into ${FOLDER}")
endforeach()
