# Makes one binary's release files: BRISOLT_BINARY (in the build tree)
# without its debug information as BRISOLT_FOLDER/<name>, the information
# in BRISOLT_FOLDER/<name>.debug, and a .gnu_debuglink section in the
# binary that names that file with its CRC, so a debugger beside it picks
# it up. The build tree's binary is left as it is.
#   cmake -D BRISOLT_OBJCOPY=... -D BRISOLT_BINARY=... -D BRISOLT_FOLDER=... -P StripBinary.cmake
get_filename_component(name "${BRISOLT_BINARY}" NAME)
file(MAKE_DIRECTORY "${BRISOLT_FOLDER}")
foreach(step
    "--only-keep-debug;${BRISOLT_BINARY};${BRISOLT_FOLDER}/${name}.debug"
    "--strip-all;--add-gnu-debuglink=${BRISOLT_FOLDER}/${name}.debug;${BRISOLT_BINARY};${BRISOLT_FOLDER}/${name}")
  execute_process(COMMAND "${BRISOLT_OBJCOPY}" ${step} RESULT_VARIABLE failed ERROR_VARIABLE message)
  if(failed)
    message(FATAL_ERROR "objcopy ${step} failed: ${message}")
  endif()
endforeach()
