# Cross build for 32-bit Windows with Clang, on MinGW-w64's headers and
# libraries and the same posix-flavoured GCC runtime (libstdc++, libgcc,
# winpthreads) that the GCC build links.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(TOOLCHAIN_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER   clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET   ${TOOLCHAIN_PREFIX})
set(CMAKE_CXX_COMPILER_TARGET ${TOOLCHAIN_PREFIX})
set(CMAKE_RC_COMPILER  ${TOOLCHAIN_PREFIX}-windres)
set(BRISOLT_WIDL       ${TOOLCHAIN_PREFIX}-widl CACHE STRING "IDL compiler")

# Clang looks for the GCC runtime in a folder named after a version number;
# Debian names it "12-posix", so it is passed by hand: the libstdc++
# headers, the folder of libstdc++.a and libgcc, and (through -B) GCC's own
# crtbegin.o and crtend.o, which register the DWARF unwind tables that
# exceptions need. -pthread adds winpthreads to the runtime's link group,
# where the posix libstdc++ needs it.
execute_process(COMMAND ${TOOLCHAIN_PREFIX}-gcc-posix -print-libgcc-file-name
                OUTPUT_VARIABLE _libgcc OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _found)
if(NOT _found EQUAL 0 OR NOT EXISTS "${_libgcc}")
  message(FATAL_ERROR "The Clang build needs ${TOOLCHAIN_PREFIX}-gcc-posix for its runtime (tools/setup.sh installs it).")
endif()
get_filename_component(BRISOLT_GCC_RUNTIME "${_libgcc}" DIRECTORY)
set(_cxx_include ${BRISOLT_GCC_RUNTIME}/include/c++)
set(CMAKE_CXX_FLAGS_INIT "-stdlib++-isystem ${_cxx_include} -stdlib++-isystem ${_cxx_include}/${TOOLCHAIN_PREFIX} -stdlib++-isystem ${_cxx_include}/backward")

set(_runtime_link "-B${BRISOLT_GCC_RUNTIME} -L${BRISOLT_GCC_RUNTIME} -pthread")
set(CMAKE_EXE_LINKER_FLAGS_INIT    ${_runtime_link})
set(CMAKE_SHARED_LINKER_FLAGS_INIT ${_runtime_link})
set(CMAKE_MODULE_LINKER_FLAGS_INIT ${_runtime_link})
# The images are GNU ld's (below), so binutils' objcopy splits off their
# debug information: ld leaves the symbol index of a weak external's
# auxiliary record as the object file had it, which llvm-objcopy refuses
# wherever that index lands inside another symbol's records.
set(CMAKE_OBJCOPY ${TOOLCHAIN_PREFIX}-objcopy)
# The link stays with GNU ld, as in the GCC build: LLD 14 numbers exports
# from ordinal base 0, which leaves an empty slot in the DLL's export
# table. The launcher drops one warning that ld gives for every mix of
# Clang's objects with libstdc++ (see the script).
set(CMAKE_C_LINKER_LAUNCHER   ${CMAKE_CURRENT_LIST_DIR}/link-without-typename-warnings.sh)
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_CURRENT_LIST_DIR}/link-without-typename-warnings.sh)

set(CMAKE_FIND_ROOT_PATH /usr/${TOOLCHAIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
