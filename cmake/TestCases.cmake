# Every GoogleTest case a ctest test of its own, PROGRAM.Suite.Case, so that
# a failure names its case and `ctest -R` reruns just that one. The cases
# are listed by the program itself (--gtest_list_tests) whenever it or its
# settings change, as part of the build: a cross-built program runs only
# under Wine, and listing while building keeps Wine out of ctest's start
# (`ctest -N` needs no Wine, and a program that cannot list its cases fails
# the build, naming itself).
#
# Cross-built, each case runs in a lane of the kind it asks for
# (tools/wine-lane.sh): a Wine session of its own, one case at a time, so
# that the registry, DPI, focus and foreground of cases that run at once
# never meet.
#
#   brisolt_test(NAME SOURCES... [ARGS ARGUMENTS...] [PROPERTIES PROPERTY VALUE...])
#     builds test program NAME and registers its cases. ARGS go to each
#     case's run (a --gtest_filter among them picks which cases there are);
#     PROPERTIES are ctest properties of every case, each value one item
#     (FIXTURES_REQUIRED and ENVIRONMENT may come more than once, and add
#     to the lane's own).
#   brisolt_test_variant(NAME VARIANT [LANE KIND] [ENVIRONMENT VAR=VALUE...]
#                        [ARGS ARGUMENTS...] [PROPERTIES PROPERTY VALUE...])
#     the cases of NAME once more, as NAME_VARIANT.Suite.Case, in lanes of
#     KIND (lanes; lanes_144dpi: Wine's display at 144 dpi; lanes_german:
#     Wine in a German locale) and with ENVIRONMENT.

set(BRISOLT_TEST_LANES 8 CACHE STRING "Wine lanes the tests run in side by side (at least 1)")
set(BRISOLT_TEST_LANES_144DPI 2 CACHE STRING "Wine lanes at 144 dpi (at least 1)")
foreach(count BRISOLT_TEST_LANES BRISOLT_TEST_LANES_144DPI)
  if(NOT ${count} MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "${count} is ${${count}}: it takes a number of lanes from 1 on, as cases ask for lanes of each kind")
  endif()
endforeach()

# The lanes ctest hands out, one test each (the file its resource allocation reads).
# A lane's kind is in the first letter of its id (tools/wine-lane.sh): l
# plain, d at 144 dpi, g with every program of the lane in a German locale
# (a Wine service started on demand would otherwise write the locale of
# the lane's first program into the registry that the German case reads).
function(brisolt_write_lanes file)
  set(kinds "")
  foreach(kind lanes:l:${BRISOLT_TEST_LANES} lanes_144dpi:d:${BRISOLT_TEST_LANES_144DPI} lanes_german:g:1)
    string(REPLACE ":" ";" kind ${kind})
    list(GET kind 0 name)
    list(GET kind 1 letter)
    list(GET kind 2 count)
    set(ids "")
    foreach(n RANGE 1 ${count})
      list(APPEND ids "{ \"id\": \"${letter}${n}\", \"slots\": 1 }")
    endforeach()
    list(JOIN ids ", " ids)
    list(APPEND kinds "    \"${name}\": [ ${ids} ]")
  endforeach()
  list(JOIN kinds ",\n" kinds)
  file(WRITE ${file} "{\n  \"version\": { \"major\": 1, \"minor\": 0 },\n  \"local\": [ {\n${kinds}\n  } ]\n}\n")
endfunction()
if(CMAKE_CROSSCOMPILING)
  brisolt_write_lanes(${CMAKE_BINARY_DIR}/lanes.json)
endif()

# ITEMS as CMake code that gives them back one by one, whatever they hold.
function(brisolt_quoted out)
  set(text "")
  foreach(item IN LISTS ARGN)
    string(APPEND text " [==[${item}]==]")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(brisolt_register_cases program registered)
  cmake_parse_arguments(PARSE_ARGV 2 cases "" "LANE" "ENVIRONMENT;ARGS;PROPERTIES")
  if(NOT cases_LANE)
    set(cases_LANE lanes)
  endif()
  # The properties as CMake code, each value one argument whole (a list
  # stays one value); a key given again wins. A skipped case fails (it
  # should have run), and so does a name that picks no case (a list older
  # than its program).
  set(pairs " TIMEOUT 300 FAIL_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]|Running 0 tests]==]")
  set(fixtures "")
  set(environment ${cases_ENVIRONMENT})
  if(CMAKE_CROSSCOMPILING)
    set(lister ${BRISOLT_BUILD_EMULATOR})
    set(runner ${CMAKE_CROSSCOMPILING_EMULATOR})
    string(APPEND pairs " RESOURCE_GROUPS [==[${cases_LANE}:1]==]")
    # The lane's kind also where ctest hands out no lanes (plain ctest,
    # without the presets' resource file).
    list(APPEND environment BRISOLT_LANE_KIND=${cases_LANE})
    set(fixtures wine_session)
  else()
    set(lister "")
    set(runner "")
  endif()
  list(LENGTH cases_PROPERTIES count)
  set(i 0)
  while(i LESS count)
    list(GET cases_PROPERTIES ${i} key)
    math(EXPR i "${i} + 1")
    list(GET cases_PROPERTIES ${i} value)
    math(EXPR i "${i} + 1")
    if(key STREQUAL FIXTURES_REQUIRED)
      list(APPEND fixtures ${value})
    elseif(key STREQUAL ENVIRONMENT)
      list(APPEND environment ${value})
    else()
      string(APPEND pairs " ${key} [==[${value}]==]")
    endif()
  endwhile()
  if(fixtures)
    string(APPEND pairs " FIXTURES_REQUIRED [==[${fixtures}]==]")
  endif()
  if(environment)
    string(APPEND pairs " ENVIRONMENT [==[${environment}]==]")
  endif()

  set(folder ${CMAKE_CURRENT_BINARY_DIR}/cases)
  set(settings ${folder}/${registered}.settings.cmake)
  set(list ${folder}/${registered}.cmake)
  brisolt_quoted(lister_code ${lister})
  brisolt_quoted(runner_code ${runner})
  brisolt_quoted(args_code ${cases_ARGS})
  file(GENERATE OUTPUT ${settings} CONTENT
"set(program [==[$<TARGET_FILE:${program}>]==])
set(registered [==[${registered}]==])
set(lister${lister_code})
set(runner${runner_code})
set(args${args_code})
set(properties [===[${pairs}]===])
set(output [==[${list}]==])
")
  add_custom_command(OUTPUT ${list}
    COMMAND ${CMAKE_COMMAND} -D SETTINGS=${settings} -P ${CMAKE_SOURCE_DIR}/cmake/ListTestCases.cmake
    DEPENDS ${program} ${settings} ${CMAKE_SOURCE_DIR}/cmake/ListTestCases.cmake
    COMMENT "Listing the cases of ${registered}" VERBATIM)
  add_custom_target(${registered}_cases ALL DEPENDS ${list})

  set(include ${folder}/${registered}.include.cmake)
  file(WRITE ${include}
"if(EXISTS [==[${list}]==])
  include([==[${list}]==])
else()
  add_test([==[${registered}_NOT_BUILT]==] [==[${registered}_NOT_BUILT]==])
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()

function(brisolt_test name)
  cmake_parse_arguments(PARSE_ARGV 1 test "" "" "ARGS;PROPERTIES")
  add_executable(${name} ${test_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE brisolt_test_support)
  add_dependencies(${name} Brisolt)
  brisolt_register_cases(${name} ${name} ARGS ${test_ARGS} PROPERTIES ${test_PROPERTIES})
endfunction()

function(brisolt_test_variant name variant)
  cmake_parse_arguments(PARSE_ARGV 2 test "" "LANE" "ENVIRONMENT;ARGS;PROPERTIES")
  brisolt_register_cases(${name} ${name}_${variant} LANE ${test_LANE} ENVIRONMENT ${test_ENVIRONMENT}
                         ARGS ${test_ARGS} PROPERTIES ${test_PROPERTIES})
endfunction()
