# Type libraries and C++ headers from IDL, through widl.
if(NOT BRISOLT_WIDL)
  find_program(BRISOLT_WIDL NAMES i686-w64-mingw32-widl widl REQUIRED)
endif()

set(_wine_idl /usr/include/wine/wine/windows)
set(_wine_dlls /usr/lib/i386-linux-gnu/wine/i386-windows)
if(EXISTS ${_wine_idl})
  set(_idl_default ${_wine_idl})
else()
  get_filename_component(_cc_dir ${CMAKE_CXX_COMPILER} DIRECTORY)
  set(_idl_default ${_cc_dir}/../include)
endif()
if(EXISTS ${_wine_dlls}/stdole2.tlb)
  set(_stdole_default ${_wine_dlls})
else()
  set(_stdole_default $ENV{SystemRoot}/SysWOW64)
endif()
set(BRISOLT_IDL_INCLUDE ${_idl_default} CACHE PATH "Folder with the system's IDL files (oaidl.idl)")
set(BRISOLT_STDOLE_DIR ${_stdole_default} CACHE PATH "Folder with stdole2.tlb")

# The tool that turns widl's copies of imported interfaces back into
# import references (see tools/typelib/relink_typelib.cpp).
add_executable(relink_typelib ${CMAKE_SOURCE_DIR}/tools/typelib/relink_typelib.cpp)
target_link_libraries(relink_typelib PRIVATE oleaut32 ole32 uuid)
# The platform's owners, which are headers alone.
target_include_directories(relink_typelib PRIVATE ${CMAKE_SOURCE_DIR}/platform)
if(MINGW)
  target_link_options(relink_typelib PRIVATE -municode)
endif()
set_target_properties(relink_typelib PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

# brisolt_idl(<name> [IMPORTS <library>]): <name>.idl beside the caller gives
# <name>.h and <name>_i.c in the caller's build folder and bin/<name>.tlb.
# With IMPORTS, the library (built by brisolt_idl(<library>), possibly in
# another folder) is imported from its own .idl, and its interfaces stay in
# its .tlb, only referenced from ours.
function(brisolt_idl name)
  cmake_parse_arguments(ARG "" "IMPORTS" "" ${ARGN})
  set(idl ${CMAKE_CURRENT_SOURCE_DIR}/${name}.idl)
  set(out ${CMAKE_CURRENT_BINARY_DIR})
  set(tlb ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${name}.tlb)
  set(includes -I ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_IMPORTS)
    get_target_property(imported_folder ${ARG_IMPORTS}_idl BRISOLT_IDL_FOLDER)
    list(APPEND includes -I ${imported_folder})
  endif()
  set(widl ${BRISOLT_WIDL} -m32 --nostdinc
      -I ${BRISOLT_IDL_INCLUDE} ${includes}
      -L ${BRISOLT_STDOLE_DIR} -L ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  if(ARG_IMPORTS)
    set(imported ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${ARG_IMPORTS}.tlb)
    set(widl_tlb ${out}/${name}.widl.tlb)
    set(finish COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:relink_typelib> ${widl_tlb} ${imported} ${tlb})
    set(depends ${imported} relink_typelib)
  else()
    set(widl_tlb ${tlb})
    set(finish)
    set(depends)
  endif()
  add_custom_command(
    OUTPUT ${out}/${name}.h ${out}/${name}_i.c ${tlb}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
    COMMAND ${widl} -h -H ${out}/${name}.h ${idl}
    COMMAND ${widl} -u -o ${out}/${name}_i.c ${idl}
    COMMAND ${widl} -t -o ${widl_tlb} ${idl}
    ${finish}
    DEPENDS ${idl} ${depends}
    COMMENT "widl ${name}.idl"
    VERBATIM)
  add_custom_target(${name}_idl DEPENDS ${out}/${name}.h ${tlb})
  set_target_properties(${name}_idl PROPERTIES BRISOLT_IDL_FOLDER ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_IMPORTS)
    add_dependencies(${name}_idl ${ARG_IMPORTS}_idl)
  endif()
endfunction()
