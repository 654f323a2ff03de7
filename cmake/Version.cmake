# The project's version (project() in CMakeLists.txt) is the only place the
# version is written: it becomes version.h, which the version block and
# every text that shows the version include, and the package's name.
#
# The text form is major, minor in two digits and revision in four, as
# "1.00.0043" for 1.0.0.43; it has no place for the third number.
foreach(part MAJOR MINOR PATCH TWEAK)
  if(PROJECT_VERSION_${part} STREQUAL "")
    set(PROJECT_VERSION_${part} 0)
  endif()
endforeach()
if(NOT PROJECT_VERSION_PATCH EQUAL 0 OR PROJECT_VERSION_MINOR GREATER 99 OR PROJECT_VERSION_TWEAK GREATER 9999)
  message(FATAL_ERROR "The version text shows major.minor.revision (1.00.0043): "
                      "version ${PROJECT_VERSION} needs its third number 0, minor up to 99 and revision up to 9999.")
endif()

function(_brisolt_zero_padded out value width)
  string(REPEAT 0 ${width} zeros)
  set(padded "${zeros}${value}")
  string(LENGTH "${padded}" length)
  math(EXPR start "${length} - ${width}")
  string(SUBSTRING "${padded}" ${start} ${width} padded)
  set(${out} ${padded} PARENT_SCOPE)
endfunction()
_brisolt_zero_padded(_minor ${PROJECT_VERSION_MINOR} 2)
_brisolt_zero_padded(_revision ${PROJECT_VERSION_TWEAK} 4)
set(BRISOLT_VERSION_TEXT "${PROJECT_VERSION_MAJOR}.${_minor}.${_revision}")

set(BRISOLT_GENERATED ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_SOURCE_DIR}/resources/version.h.in ${BRISOLT_GENERATED}/version.h @ONLY)

# Link this to get version.h on the include path (C++ and resources alike).
add_library(brisolt_version INTERFACE)
target_include_directories(brisolt_version INTERFACE ${BRISOLT_GENERATED})
