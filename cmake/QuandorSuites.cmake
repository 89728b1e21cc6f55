# Writes OUT: one CTest test per GoogleTest suite of the program EXE, which
# runs that suite's cases (`--gtest_filter=<suite>.*`) in WORKDIR with the
# time limit TIMEOUT, the labels LABELS and the environment ENV ("|" between
# the entries) and, when LOCK is set, that resource lock.
execute_process(COMMAND ${EXE} --gtest_list_tests
                WORKING_DIRECTORY ${WORKDIR}
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc TIMEOUT 120)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${rc}):\n${listing}")
endif()
string(REPLACE "|" ";" labels "${LABELS}")
string(REPLACE "|" ";" env "${ENV}")
set(props "WORKING_DIRECTORY [==[${WORKDIR}]==] TIMEOUT ${TIMEOUT}")
string(APPEND props " LABELS [==[${labels}]==] ENVIRONMENT [==[${env}]==]")
if(LOCK)
  string(APPEND props " RESOURCE_LOCK [==[${LOCK}]==]")
endif()
set(script "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line ${lines})
  # A suite's line is flush left and ends with its dot (a typed or
  # parameterised suite adds a comment after it).
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(name "${CMAKE_MATCH_1}.*")
    string(APPEND script
      "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${name}]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES ${props})\n")
  endif()
endforeach()
file(WRITE ${OUT} "${script}")
