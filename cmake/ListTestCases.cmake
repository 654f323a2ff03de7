# Writes the ctest file of one test program's cases from the program's own
# list of them (cmake -D SETTINGS=<file> -P ListTestCases.cmake; the
# settings come from brisolt_register_cases in TestCases.cmake).
include(${SETTINGS})
execute_process(COMMAND ${lister} ${program} ${args} --gtest_list_tests
                OUTPUT_VARIABLE listed ERROR_VARIABLE errors RESULT_VARIABLE failed TIMEOUT 300)
if(failed)
  message(FATAL_ERROR "${program} did not list its cases (${failed}):\n${listed}${errors}")
endif()

# Suites start in column 0 and end with a dot, cases follow indented; a
# comment after either names a parameter. Brackets and semicolons in the
# comments would upset CMake's lists.
string(REGEX REPLACE "[][;\r]" "" listed "${listed}")
string(REGEX MATCHALL "[^\n]+" lines "${listed}")
set(code "")
set(suite "")
set(count 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( +#.*)?$")
    set(suite ${CMAKE_MATCH_1})
  elseif(line MATCHES "^  ([^ #]+)( +#.*)?$" AND suite)
    set(case ${suite}.${CMAKE_MATCH_1})
    set(name ${registered}.${case})
    set(command "")
    foreach(item IN LISTS runner ITEMS ${program} ${args} --gtest_filter=${case} --gtest_color=no)
      string(APPEND command " [==[${item}]==]")
    endforeach()
    string(APPEND code "add_test([==[${name}]==]${command})\n")
    string(APPEND code "set_tests_properties([==[${name}]==] PROPERTIES${properties})\n")
    if(case MATCHES "(^|\\.|/)DISABLED_")
      string(APPEND code "set_tests_properties([==[${name}]==] PROPERTIES DISABLED TRUE)\n")
    endif()
    math(EXPR count "${count} + 1")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${program} listed no cases:\n${listed}${errors}")
endif()
file(WRITE ${output} "${code}")
