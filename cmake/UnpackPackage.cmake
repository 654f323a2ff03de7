# The package tests' fixture: builds the package target, then unpacks the
# ZIP into a folder of the build tree as a user would unpack it.
#   cmake -D BUILD_TREE=... -D PACKAGE=<zip> -D FOLDER=<unpack here> -P UnpackPackage.cmake
file(REMOVE "${PACKAGE}")
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD_TREE}" --target package
                RESULT_VARIABLE failed OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(failed OR NOT EXISTS "${PACKAGE}")
  message(FATAL_ERROR "building the package failed:\n${log}")
endif()
file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${PACKAGE}" WORKING_DIRECTORY "${FOLDER}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "unpacking ${PACKAGE} failed")
endif()
message(STATUS "${PACKAGE} unpacked into ${FOLDER}")
