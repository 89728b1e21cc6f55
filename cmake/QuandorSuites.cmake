# Writes OUT: the CTest tests of the program EXE, run in WORKDIR with the
# time limit TIMEOUT, the labels LABELS and the environment ENVIRONMENT ("|"
# between the entries of each list). Without SHARD_CASES, the suites whose
# names match the regular expression SPLIT (when set) run each case apart,
# with the test properties SPLIT_PROPS and the environment SPLIT_ENV besides,
# the others REST_PROPS and REST_ENV.
# Without SHARD_CASES: one test per GoogleTest suite (`<suite>.*`, its cases
# in one process). With SHARD_CASES: the program's cases in shards of about
# that many cases (GoogleTest's own sharding, one process a shard), each a test
# `<program>/shard-<k>-of-<n>`, except the cases of the patterns OWN ("|"
# between them), each pattern a test of its own process. The suites SERIAL
# names ("|" between them) run alone.
cmake_policy(VERSION 3.22)
string(REPLACE "|" ";" labels "${LABELS}")
string(REPLACE "|" ";" env "${ENVIRONMENT}")
string(REPLACE "|" ";" serial "${SERIAL}")
set(props "WORKING_DIRECTORY [==[${WORKDIR}]==] TIMEOUT ${TIMEOUT}")
string(APPEND props " LABELS [==[${labels}]==]")
foreach(part SPLIT REST)
  string(REPLACE "|" " " ${part}_props "${${part}_PROPS}")
  string(REPLACE "|" ";" ${part}_env "${${part}_ENV}")
endforeach()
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
  # The suites SPLIT matches run the game in windows: each of their cases is
  # a process and a test of its own, so that a suite's runs share the screens.
  set(suite "")
  set(part REST)
  foreach(line ${lines})
    # A suite's line is flush left and ends with its dot (a typed or
    # parameterised suite adds a comment after it); its cases' lines follow,
    # indented.
    set(name "")
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      set(part REST)
      if(SPLIT AND suite MATCHES "${SPLIT}")
        set(part SPLIT)
      else()
        set(name "${suite}.*")
      endif()
    elseif(part STREQUAL "SPLIT" AND line MATCHES "^  ([^ ]+)")
      set(case "${CMAKE_MATCH_1}")
      if(NOT case MATCHES "^DISABLED_")
        set(name "${suite}.${case}")
      endif()
    endif()
    if(name)
      set(extra "")
      list(FIND serial "${suite}" at)
      if(at GREATER -1)
        set(extra " RUN_SERIAL TRUE")
      endif()
      set(suite_env ${env} ${${part}_env})
      string(APPEND extra " ${${part}_props}")
      string(APPEND script
        "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${name}]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES ${props}${extra} ENVIRONMENT [==[${suite_env}]==])\n")
    endif()
  endforeach()
endif()
file(WRITE ${OUT} "${script}")
