# Writes OUT: the CTest tests of the program EXE, run in WORKDIR with the
# time limit TIMEOUT, the labels LABELS and the environment ENV ("|" between
# the entries) and, when GROUPS is set, those resource groups.
# Without SHARD_CASES: one test per GoogleTest suite (`<suite>.*`, its cases
# in one process). With SHARD_CASES: the program's cases in shards of about
# that many cases (GoogleTest's own sharding, one process a shard), each a test
# `<program>/shard-<k>-of-<n>`, except the cases of the patterns OWN ("|"
# between them), each pattern a test of its own process. The suites SERIAL
# names ("|" between them) run alone.
string(REPLACE "|" ";" labels "${LABELS}")
string(REPLACE "|" ";" env "${ENV}")
string(REPLACE "|" ";" serial "${SERIAL}")
set(props "WORKING_DIRECTORY [==[${WORKDIR}]==] TIMEOUT ${TIMEOUT}")
string(APPEND props " LABELS [==[${labels}]==]")
if(GROUPS)
  string(APPEND props " RESOURCE_GROUPS [==[${GROUPS}]==]")
endif()
string(REPLACE "|" ":" own "${OWN}")
set(filter "")
if(SHARD_CASES AND own)
  set(filter "--gtest_filter=-${own}")
endif()
execute_process(COMMAND ${EXE} --gtest_list_tests ${filter}
                WORKING_DIRECTORY ${WORKDIR}
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc TIMEOUT 120)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${rc}):\n${listing}")
endif()
set(script "")
string(REPLACE "\n" ";" lines "${listing}")
if(SHARD_CASES)
  # A case's line is indented under its suite's.
  set(cases 0)
  foreach(line ${lines})
    if(line MATCHES "^  [^ ]")
      math(EXPR cases "${cases} + 1")
    endif()
  endforeach()
  math(EXPR shards "(${cases} + ${SHARD_CASES} - 1) / ${SHARD_CASES}")
  get_filename_component(program ${EXE} NAME)
  # A shard holds parts of several suites: twice a suite's time limit.
  math(EXPR limit "${TIMEOUT} * 2")
  string(REPLACE "TIMEOUT ${TIMEOUT}" "TIMEOUT ${limit}" shard_props "${props}")
  set(index 0)
  while(index LESS shards)
    math(EXPR k "${index} + 1")
    set(name "${program}/shard-${k}-of-${shards}")
    string(APPEND script
      "add_test([==[${name}]==] [==[${RUNNER}]==] [==[${EXE}]==] ${filter})\n"
      "set_tests_properties([==[${name}]==] PROPERTIES ${shard_props}"
      " ENVIRONMENT [==[${env};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}]==])\n")
    set(index ${k})
  endwhile()
  string(REPLACE "|" ";" own "${OWN}")
  foreach(pattern ${own})
    string(APPEND script
      "add_test([==[${pattern}]==] [==[${RUNNER}]==] [==[${EXE}]==] [==[--gtest_filter=${pattern}]==])\n"
      "set_tests_properties([==[${pattern}]==] PROPERTIES ${props} ENVIRONMENT [==[${env}]==])\n")
  endforeach()
else()
  foreach(line ${lines})
    # A suite's line is flush left and ends with its dot (a typed or
    # parameterised suite adds a comment after it).
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(name "${CMAKE_MATCH_1}.*")
      set(alone "")
      list(FIND serial "${CMAKE_MATCH_1}" at)
      if(at GREATER -1)
        set(alone " RUN_SERIAL TRUE")
      endif()
      string(APPEND script
        "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${name}]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES ${props}${alone} ENVIRONMENT [==[${env}]==])\n")
    endif()
  endforeach()
endif()
file(WRITE ${OUT} "${script}")
