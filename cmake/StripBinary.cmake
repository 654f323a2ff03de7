# Run at install time for one binary: BRISOLT_BINARY (in the build tree) is
# installed without its debug information, which goes beside it into
# <name>.debug, and a .gnu_debuglink section names that file with its CRC
# so a debugger picks it up. The build tree's file is left as it is.
get_filename_component(name "${BRISOLT_BINARY}" NAME)
set(folder "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
file(MAKE_DIRECTORY "${folder}")
foreach(step
    "--only-keep-debug;${BRISOLT_BINARY};${folder}/${name}.debug"
    "--strip-all;--add-gnu-debuglink=${folder}/${name}.debug;${BRISOLT_BINARY};${folder}/${name}")
  execute_process(COMMAND "${BRISOLT_OBJCOPY}" ${step} RESULT_VARIABLE failed ERROR_VARIABLE message)
  if(failed)
    message(FATAL_ERROR "objcopy ${step} failed: ${message}")
  endif()
endforeach()
message(STATUS "Installing: ${folder}/${name} (stripped)")
message(STATUS "Installing: ${folder}/${name}.debug")
file(CHMOD "${folder}/${name}.debug" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${folder}/${name}" "${folder}/${name}.debug")
