# One static library per layout folder. Executables take every library they
# use whole (--whole-archive), so that the static registrations in them
# (class records, loaders, console commands) survive linking.

include(${CMAKE_CURRENT_LIST_DIR}/Unity.cmake)

# quandor_library(<name> <folder> <deps>...): a library of every source in the
# folder; a folder without code makes no library but passes its deps on.
function(quandor_library name dir)
  set(closure "")
  foreach(dep ${ARGN})
    get_property(c GLOBAL PROPERTY quandor_closure_${dep})
    list(APPEND closure ${c})
  endforeach()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
  # A folder's Main.cpp is its executable's entry, not library code.
  list(FILTER srcs EXCLUDE REGEX "/Main\\.cpp$")
  # A subfolder that is a library of its own is not part of this one.
  get_property(claimed GLOBAL PROPERTY quandor_library_dirs)
  foreach(sub ${claimed})
    string(FIND "${sub}" "${dir}/" at)
    if(at EQUAL 0)
      list(FILTER srcs EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/${sub}/")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY quandor_library_dirs ${dir})
  if(srcs)
    add_library(${name} STATIC)
    foreach(dep ${closure})
      target_link_libraries(${name} PUBLIC ${dep})
    endforeach()
    if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/Libraries.cmake)
      include(${CMAKE_SOURCE_DIR}/${dir}/Libraries.cmake)
    endif()
    # After Libraries.cmake, which may give single files options of their own.
    quandor_unity_sources(${name} ${srcs})
    list(PREPEND closure ${name})
  endif()
  list(REMOVE_DUPLICATES closure)
  set_property(GLOBAL PROPERTY quandor_closure_${name} ${closure})
endfunction()

# quandor_link(<target> <libs>...): links the libraries and all they use, whole.
function(quandor_link target)
  set(closure "")
  foreach(lib ${ARGN})
    get_property(c GLOBAL PROPERTY quandor_closure_${lib})
    list(APPEND closure ${c})
  endforeach()
  list(REMOVE_DUPLICATES closure)
  if(NOT closure)
    return()
  endif()
  set(files "")
  foreach(lib ${closure})
    list(APPEND files $<TARGET_FILE:${lib}>)
  endforeach()
  target_link_libraries(${target} PRIVATE ${closure})
  target_link_options(${target} PRIVATE "LINKER:--whole-archive" ${files} "LINKER:--no-whole-archive")
endfunction()

# quandor_link_all(<target>): every library that holds code.
function(quandor_link_all target)
  quandor_link(${target} platform_os foundation scene renderer shell script ui net common online)
endfunction()

include(GoogleTest)

# The interpreter of the tools' Python scripts: the system's own, whose
# packages tools/packages.txt installs, ahead of any other python3 on the PATH
# (a version manager's shim costs seconds a call, and tests call it often).
find_program(QUANDOR_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(QUANDOR_PYTHON python3)

# Under the sanitizers a test program takes about a second to start (the
# registration of every library's globals); there each test suite is one
# CTest test, its cases run in one process and a failure's output names them.
option(QUANDOR_TEST_PER_SUITE "One CTest test per GoogleTest suite" ${QUANDOR_SANITIZE})
# There, too, a suite is often shorter than its program's start: the cases of
# each program run in shards of about this many cases, one process a shard
# (0: one process a suite). A case that needs a process of its own (one that
# leaves or expects a state of the process) is given to its program's
# QUANDOR_OWN_PROCESS property as a GoogleTest pattern; each pattern runs apart.
# The suites named in its QUANDOR_SERIAL_SUITES property run alone (as suites).
# A program whose QUANDOR_SUITE_PROCESSES property is true keeps one process a
# suite.
# The other builds register every case as a CTest test of its own and, beside
# them, the same shards: a run whose environment sets QUANDOR_CTEST_SHARDS
# (`make test SHARDS=1`, as CI runs it) sees only the shards, any other run
# only the cases.
set(QUANDOR_TEST_SHARD_CASES 50 CACHE STRING "Test cases a shard")

# quandor_discover_suites(<target> TIMEOUT <s> LABELS <l>...
#                         ENVIRONMENT <var=value>...
#                         [SPLIT <regex> SPLIT_PROPS <p>... SPLIT_ENV <e>...
#                          REST_PROPS <p>... REST_ENV <e>...]): registers each
# suite the built program lists as a test `<suite>.*` with these properties,
# or its shards (cmake/QuandorSuites.cmake). With SPLIT (one test a suite
# only) the suites whose names match it get the test properties SPLIT_PROPS
# and the environment SPLIT_ENV besides, the others REST_PROPS and REST_ENV.
# With CASES <include files>: the tests of those files (one a case) are what
# a run without QUANDOR_CTEST_SHARDS sees.
function(quandor_discover_suites target)
  cmake_parse_arguments(arg "" "TIMEOUT;SPLIT"
                        "LABELS;ENVIRONMENT;CASES;SPLIT_PROPS;SPLIT_ENV;REST_PROPS;REST_ENV" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
  set(lists "")
  foreach(name LABELS ENVIRONMENT SPLIT_PROPS SPLIT_ENV REST_PROPS REST_ENV)
    string(REPLACE ";" "|" value "${arg_${name}}")
    list(APPEND lists "-D ${name}=${value}")
  endforeach()
  add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -D EXE=$<TARGET_FILE:${target}> -D OUT=${out}
              -D WORKDIR=${CMAKE_CURRENT_BINARY_DIR} -D TIMEOUT=${arg_TIMEOUT}
              ${lists} "-D SPLIT=${arg_SPLIT}"
              "-D SHARD_CASES=$<IF:$<BOOL:$<TARGET_PROPERTY:${target},QUANDOR_SUITE_PROCESSES>>,0,${QUANDOR_TEST_SHARD_CASES}>"
              -D RUNNER=${CMAKE_SOURCE_DIR}/tools/run-test-shard.sh
              "-D OWN=$<JOIN:$<TARGET_PROPERTY:${target},QUANDOR_OWN_PROCESS>,|>"
              "-D SERIAL=$<JOIN:$<TARGET_PROPERTY:${target},QUANDOR_SERIAL_SUITES>,|>"
              -P ${CMAKE_SOURCE_DIR}/cmake/QuandorSuites.cmake
      BYPRODUCTS ${out} VERBATIM)
  set(text "if(EXISTS \"${out}\")\n  include(\"${out}\")\nendif()\n")
  if(arg_CASES)
    set(cases "")
    foreach(file ${arg_CASES})
      string(APPEND cases "  include(\"${file}\")\n")
    endforeach()
    set(text "if(NOT \"\$ENV{QUANDOR_CTEST_SHARDS}\" STREQUAL \"\")\n${text}else()\n${cases}endif()\n")
  endif()
  file(WRITE ${include} "${text}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()

# Precompiled headers of the test programs: GoogleTest, the standard headers
# most tests use and, above the scene library, its most included headers.
# Every source of the program then sees them included first.
option(QUANDOR_PCH "Precompile the headers the test programs share" ON)
function(quandor_test_headers target lib)
  if(NOT QUANDOR_PCH)
    return()
  endif()
  set(headers <gtest/gtest.h> <algorithm> <cmath> <cstdint> <cstring> <memory> <string> <vector>)
  get_property(closure GLOBAL PROPERTY quandor_closure_${lib})
  if(scene IN_LIST closure)
    list(APPEND headers ${CMAKE_SOURCE_DIR}/engine/scene/NiSceneStream.h
                        ${CMAKE_SOURCE_DIR}/engine/scene/NiNode.h)
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# quandor_test(<library> <test-folder> [<suite>] [DIRS <test-folder>...]): one
# GoogleTest executable of the tests in the folders (and their subfolders),
# named <suite>_tests and labelled <suite> (the library's name unless given).
set(QUANDOR_TEST_OPTIMIZE -O1 CACHE STRING "Optimisation of the test sources in the optimised builds")
function(quandor_test lib dir)
  cmake_parse_arguments(arg "" "" "DIRS" ${ARGN})
  set(suite ${lib})
  if(arg_UNPARSED_ARGUMENTS)
    list(GET arg_UNPARSED_ARGUMENTS 0 suite)
  endif()
  set(srcs "")
  foreach(d ${dir} ${arg_DIRS})
    file(GLOB_RECURSE more CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp)
    list(APPEND srcs ${more})
  endforeach()
  get_property(closure GLOBAL PROPERTY quandor_closure_${lib})
  if(NOT srcs OR NOT closure)
    return()
  endif()
  add_executable(${suite}_tests)
  set(QUANDOR_UNITY_BATCH ${QUANDOR_TEST_UNITY_BATCH})
  quandor_unity_sources(${suite}_tests ${srcs})
  quandor_link(${suite}_tests ${lib})
  target_link_libraries(${suite}_tests PRIVATE GTest::gtest GTest::gtest_main)
  quandor_test_headers(${suite}_tests ${lib})
  # The test sources themselves compile at -O1 (QUANDOR_TEST_OPTIMIZE) in the
  # optimised builds: the libraries they test keep the build's level, and the
  # floating-point rules (no contraction, no fast math) give the same bits at
  # every level. Most of a cold build's time went to optimising the test
  # cases at -O3.
  target_compile_options(${suite}_tests PRIVATE $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:${QUANDOR_TEST_OPTIMIZE}>)
  # Under the sanitizers the test sources compile unoptimised: instrumented
  # test cases took twice as long to optimise as to build, and the libraries
  # under test keep the sanitizer build's -O1.
  if(QUANDOR_SANITIZE)
    target_compile_options(${suite}_tests PRIVATE -O0)
  endif()
  target_compile_definitions(${suite}_tests PRIVATE
      QUANDOR_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data")
  # Each case starts the program anew: a position-dependent program needs no
  # relocation of its tables at every start.
  target_link_options(${suite}_tests PRIVATE -no-pie)
  # Every test case is a CTest test of its own, so a failure names itself
  # (under the sanitizers only the shards, as above).
  # Sockets of every test may reach only the loopback network (the socket
  # layer's destination guard refuses the rest).
  set(env QUANDOR_NET_ALLOW=127.0.0.0/8 QUANDOR_PYTHON=${QUANDOR_PYTHON})
  set(case_timeout 300)
  set(split "")
  if(suite STREQUAL "game")
    # The game's window runs (its suites named "...Run") start the game on X
    # servers of their own and read their screens: they share the "x_screen"
    # slots that `make test` gives ctest (X_SCREENS, a quarter of the jobs),
    # a case a test. Being the longest tests, they start first, then the
    # game's other suites, then the rest of the tests. The GL driver draws each
    # frame on as many threads as the processor has: each game suite draws on
    # a few and counts as that many of the run's jobs, so that a loaded
    # machine does not starve a window of frames while a case waits for it.
    # (Under the sanitizers the driver draws on the calling thread.)
    # A window run walks its units in slow motion on a loaded machine: a case
    # may take up to 15 minutes.
    set(case_timeout 900)
    set(screen_suffix Run)
    if(QUANDOR_SANITIZE)
      set(run_props RESOURCE_GROUPS x_screen:1 PROCESSORS 2 COST 1000)
      set(run_env "")
      set(rest_props PROCESSORS 1 COST 100)
      set(rest_env "")
    else()
      set(run_props RESOURCE_GROUPS x_screen:1 PROCESSORS 3 COST 1000)
      set(run_env LP_NUM_THREADS=4)
      set(rest_props PROCESSORS 2 COST 100)
      set(rest_env LP_NUM_THREADS=2)
    endif()
    set(split SPLIT "${screen_suffix}$" SPLIT_PROPS ${run_props} SPLIT_ENV ${run_env}
              REST_PROPS ${rest_props} REST_ENV ${rest_env})
  endif()
  if(QUANDOR_TEST_PER_SUITE)
    quandor_discover_suites(${suite}_tests TIMEOUT 1500 LABELS ${suite} ENVIRONMENT ${env} ${split})
  else()
    # The cases' files are read through the shards' (see QUANDOR_CTEST_SHARDS).
    get_property(before DIRECTORY PROPERTY TEST_INCLUDE_FILES)
    # Only a property's first entry reaches the cases' tests: their
    # environment is the network's guard (the interpreter's default serves),
    # and the GL driver's threads are set apart.
    list(GET env 0 first_env)
    if(split)
      foreach(part run rest)
        set(filter "*${screen_suffix}.*")
        if(part STREQUAL "rest")
          set(filter "-${filter}")
        endif()
        set(more "")
        if(${part}_env)
          string(REPLACE "=" "=set:" more "${${part}_env}")
          set(more ENVIRONMENT_MODIFICATION ${more})
        endif()
        gtest_discover_tests(${suite}_tests DISCOVERY_TIMEOUT 120 TEST_FILTER ${filter}
                             PROPERTIES TIMEOUT ${case_timeout} LABELS ${suite} ${${part}_props}
                             ENVIRONMENT ${first_env} ${more})
      endforeach()
    else()
      gtest_discover_tests(${suite}_tests DISCOVERY_TIMEOUT 120
                           PROPERTIES TIMEOUT ${case_timeout} LABELS ${suite} ENVIRONMENT ${first_env})
    endif()
    get_property(cases DIRECTORY PROPERTY TEST_INCLUDE_FILES)
    if(before)
      list(REMOVE_ITEM cases ${before})
    endif()
    set_property(DIRECTORY PROPERTY TEST_INCLUDE_FILES ${before})
    quandor_discover_suites(${suite}_tests TIMEOUT 600 LABELS ${suite} ENVIRONMENT ${env} ${split} CASES ${cases})
  endif()
endfunction()
