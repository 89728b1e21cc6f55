# Quandor: the two everyday commands are `make run` and `make test`.
JOBS    ?= $(shell nproc)
BUILD   ?= build/release
ASAN    ?= build/asan
FUZZB   ?= build/fuzz
BENCHB  ?= build/bench
# Looked up when a recipe runs, after the set-up has installed what is missing.
CMAKE_GEN = $(shell command -v ninja >/dev/null 2>&1 && echo -G Ninja)
# Seconds each fuzz target runs; empty: a budget that scales with the cores
# (see tools/run-fuzzers.sh). FUZZ_DEADLINE (seconds since the epoch): the
# fuzzing ends by then, after at least each target's corpus replay.
FUZZ_SECONDS ?=
FUZZ_DEADLINE ?=
# ccache sees paths relative to the checkout, so that clones share hits.
export CCACHE_BASEDIR ?= $(CURDIR)

.PHONY: setup commands ci-full build run test test-asan test-tsan test-v3 test-clang test-exhaustive fuzz bench clean determinism netcheck

# The game's window tests draw on X servers of their own: X_SCREENS of them
# run at once (a quarter of the jobs, at least one), the "x_screen" slots of
# the resource file each test run writes into its build folder (a plain
# `ctest` without the file runs them all at once).
X_SCREENS ?= $(shell n=$$(( $(JOBS) / 4 )); [ $$n -ge 1 ] || n=1; echo $$n)
SCREENS_FILE = $(abspath $(1))/x-screens.json
WRITE_SCREENS = printf '{"version":{"major":1,"minor":0},"local":[{"x_screen":[{"id":"0","slots":%d}]}]}\n' \
	$(X_SCREENS) >$(call SCREENS_FILE,$(1))
CTEST_SCREENS = --resource-spec-file $(call SCREENS_FILE,$(1))

# Each test run starts from an empty determinism folder, so that it holds
# only what this run's logic suites wrote (compared by `make determinism`).
CLEAR_DETERMINISM = rm -rf $(1)/determinism && mkdir -p $(1)/determinism

setup:
	@tools/setup.sh

# Every external command the tests call is on the PATH: checked before a
# test target builds, so that a missing install step shows in seconds.
commands: setup
	@tools/check-commands.sh

$(BUILD)/CMakeCache.txt: | setup
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release

build: setup $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# A developer's run: the local folder under build/ with a windowed settings
# file (copied when absent), so the home folder stays untouched.
RUN_LOCAL ?= build/run-local
run: build
	@mkdir -p $(RUN_LOCAL)/Cfg
	@test -f $(RUN_LOCAL)/Cfg/Settings.ini || cp tools/run/Settings.ini $(RUN_LOCAL)/Cfg/Settings.ini
	$(BUILD)/bin/quandor -local_dir $(RUN_LOCAL)/

# Each test case is a CTest test of its own. SHARDS=1 (as CI runs them): the
# cases of each test program run in shards of about fifty, a process a shard,
# whose output names the cases that failed; the same cases run.
SHARDS ?=
CTEST_ENV = env $(if $(SHARDS),QUANDOR_CTEST_SHARDS=1,-u QUANDOR_CTEST_SHARDS)

test: commands build
	$(call CLEAR_DETERMINISM,$(BUILD))
	$(call WRITE_SCREENS,$(BUILD))
	cd $(BUILD) && $(CTEST_ENV) ctest --output-on-failure -j $(JOBS) $(call CTEST_SCREENS,$(BUILD))

# Debug build with AddressSanitizer and UndefinedBehaviorSanitizer; the engine
# allocator goes to the system heap so that the sanitizer sees every block.
# The GL driver's shader-cache writer and rasteriser threads can still be
# running when the leak checker stops the process at exit, and its tracer then
# crashes: the driver's disk cache stays off here and it rasterises on the
# calling thread. The sanitizer's record of the dynamic TLS blocks of loaded
# libraries can hold a stale block once the GL library stays loaded, which
# also crashes the tracer, so it does not track them (that can only add
# reports, not hide a leak). The build is optimised at -O1, as the sanitizers
# advise (the same checks, much faster code), with line tables as its debug
# information, which is all their reports need. A sanitized program takes
# about a second to start: here each test program's cases run in shards of
# about fifty, one process and one CTest test a shard (cmake/Quandor.cmake).
SANITIZER_DEBUG_FLAGS = -O1 -g1
test-asan: commands
	cmake -S . -B $(ASAN) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug \
	  -DQUANDOR_SANITIZE=ON -DQUANDOR_SYSTEM_ALLOCATOR=ON \
	  "-DCMAKE_CXX_FLAGS_DEBUG=$(SANITIZER_DEBUG_FLAGS)" "-DCMAKE_C_FLAGS_DEBUG=$(SANITIZER_DEBUG_FLAGS)"
	cmake --build $(ASAN) -j $(JOBS)
	$(call CLEAR_DETERMINISM,$(ASAN))
	$(call WRITE_SCREENS,$(ASAN))
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  MESA_SHADER_CACHE_DISABLE=true LP_NUM_THREADS=0 LSAN_OPTIONS=suppressions=$(CURDIR)/tools/lsan-gl-driver.supp \
	  ctest --output-on-failure -j $(JOBS) $(call CTEST_SCREENS,$(ASAN))

# The allocator's, the streaming sources', the data-tree parser's and the game
# services' thread tests under ThreadSanitizer, with the pooled allocator itself
# (not the system heap) as the engine allocator. Only the programs of the
# sources that hold them are built (tests/CMakeLists.txt: tsan_tests).
TSANB ?= build/tsan
TSAN_TESTS ?= PoolAllocatorThreadsTest.*:PoolAllocatorTest.ThreadsAllocateConcurrently
TSAN_SHELL_TESTS ?= NiAudioSourceThreads.*
TSAN_COMMON_TESTS ?= DataTreeParserTest.TwoThreadsParseAtOnce
TSAN_GAME_TESTS ?= MapStartTest.Threads*:GameServicesTest.Threads*:CGameAppGameMapTest.Threads*:HttpWebRequestsTest.*
test-tsan: setup
	cmake -S . -B $(TSANB) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUANDOR_TSAN=ON \
	  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
	cmake --build $(TSANB) -j $(JOBS) --target tsan_tests
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  $(TSANB)/tests/foundation_tsan_tests --gtest_filter='$(TSAN_TESTS)'
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  $(TSANB)/tests/shell_tsan_tests --gtest_filter='$(TSAN_SHELL_TESTS)'
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  $(TSANB)/tests/common_tsan_tests --gtest_filter='$(TSAN_COMMON_TESTS)'
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  $(TSANB)/tests/game_tsan_tests --gtest_filter='$(TSAN_GAME_TESTS)'

# The logic suites (tests/CMakeLists.txt names them) again, built for
# x86-64-v3 (AVX2, FMA) and by clang: their results must not change with the
# instruction set or the compiler. Each checks its own expected values, and
# the results they record are compared with the Release build's by
# `make determinism`. The LAN games between network namespaces (label
# "netns") run alone, for minutes, and record no results: the Release and
# sanitizer stages run them. v3 is skipped where the processor lacks it.
V3 ?= build/v3
CLANGB ?= build/clang
LOGIC_CTEST = $(call CLEAR_DETERMINISM,$(1)) && $(call WRITE_SCREENS,$(1)) && cd $(1) && \
	$(CTEST_ENV) ctest --output-on-failure --no-tests=error -j $(JOBS) $(call CTEST_SCREENS,$(1)) \
	-L "$$(cat logic-labels.txt)" -LE netns
test-v3: commands
	@if grep -qw avx2 /proc/cpuinfo && grep -qw fma /proc/cpuinfo && grep -qw bmi2 /proc/cpuinfo; then \
	  cmake -S . -B $(V3) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-march=x86-64-v3 && \
	  cmake --build $(V3) -j $(JOBS) --target logic_tests && \
	  $(call LOGIC_CTEST,$(V3)); \
	else echo "test-v3: this processor does not run x86-64-v3 code; skipped"; \
	  mkdir -p $(V3)/determinism && echo "no x86-64-v3 processor" >$(V3)/determinism/skipped; fi

test-clang: commands
	cmake -S . -B $(CLANGB) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(CLANGB) -j $(JOBS) --target logic_tests
	$(call LOGIC_CTEST,$(CLANGB))

# The scripts' float round trip over every bit pattern, on the Release build
# (minutes of processor time; `make test` checks every 61st pattern).
test-exhaustive: build
	cd $(BUILD) && QUANDOR_EXHAUSTIVE_FLOATS=1 env -u QUANDOR_CTEST_SHARDS ctest --output-on-failure --no-tests=error -j $(JOBS) \
	  -R "^AllPatterns/ScriptNumberSliceTest\."

# The logic results recorded by the Release, sanitizer, x86-64-v3 and clang
# test runs must be the same bits (DETERMINISM_BUILDS: the builds compared
# with the Release build's records; .ci/run names those that ran).
DETERMINISM_BUILDS ?= $(ASAN) $(V3) $(CLANGB)
determinism:
	tools/compare-determinism.sh $(BUILD) $(DETERMINISM_BUILDS)

# Every CI stage, whatever the time budget (.ci/run).
ci-full:
	QUANDOR_CI_FULL=1 .ci/run

# The lockstep game's model checks on the loopback network, each bounded by
# its own time limit: 2, 4 and 8 players (one of them the Python peer) for
# 3,000 steps under loss, delay, duplication and reordering; a player stopped,
# killed, and killed with its last packets kept from some peers; and games
# of mixed builds (Release with clang, the sanitizer build with x86-64-v3, or
# with Release where the processor lacks x86-64-v3); then eight `simrun
# --lan` machines in network namespaces start a LAN game from the staging
# room and run 3,000 steps under the same faults, and four where one is
# killed at step 1,500 (skipped without root).
# Run after the builds.
MODELCHECK = python3 tools/lockstep_sim/modelcheck.py
LOCKSTEP_SIM = bin/lockstep_sim
netcheck:
	@v3=$(V3)/$(LOCKSTEP_SIM); test -x $$v3 || v3=$(BUILD)/$(LOCKSTEP_SIM); \
	set -e; pids=""; \
	$(MODELCHECK) --sim $(BUILD)/$(LOCKSTEP_SIM) --players 2 --python 1 --steps 3000 & pids="$$pids $$!"; \
	$(MODELCHECK) --sim $(BUILD)/$(LOCKSTEP_SIM) --players 4 --python 2 --steps 3000 & pids="$$pids $$!"; \
	$(MODELCHECK) --sim $(BUILD)/$(LOCKSTEP_SIM) --players 8 --python 5 --steps 3000 & pids="$$pids $$!"; \
	for p in $$pids; do wait $$p; done; pids=""; \
	$(MODELCHECK) --sim $(BUILD)/$(LOCKSTEP_SIM) --players 4 --steps 1500 --case sigstop & pids="$$pids $$!"; \
	$(MODELCHECK) --sim $(BUILD)/$(LOCKSTEP_SIM) --players 4 --steps 1500 --case sigkill & pids="$$pids $$!"; \
	$(MODELCHECK) --sim $(BUILD)/$(LOCKSTEP_SIM) --players 6 --steps 1500 --case withhold & pids="$$pids $$!"; \
	$(MODELCHECK) --sim $(BUILD)/$(LOCKSTEP_SIM),$(CLANGB)/$(LOCKSTEP_SIM) --players 4 --steps 1500 & pids="$$pids $$!"; \
	$(MODELCHECK) --sim $(ASAN)/$(LOCKSTEP_SIM),$$v3 --players 4 --steps 1500 & pids="$$pids $$!"; \
	for p in $$pids; do wait $$p; done; \
	python3 tools/netns/lanstart.py --simrun $(BUILD)/bin/simrun --scripts tools/simrun/lan --players 8 \
	  --steps 3000 --limit 600 --faults seed=11,loss=5,delay=50,jitter=20,dup=2,reorder=2 || test $$? -eq 77; \
	python3 tools/netns/lanstart.py --simrun $(BUILD)/bin/simrun --scripts tools/simrun/lan --players 4 \
	  --steps 3000 --limit 600 --kill-at 1500 --faults seed=12,loss=5,delay=50,jitter=20,dup=2,reorder=2 || test $$? -eq 77

fuzz: setup
	cmake -S . -B $(FUZZB) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DQUANDOR_FUZZ=ON -DQUANDOR_TESTS=OFF -DQUANDOR_SYSTEM_ALLOCATOR=ON \
	  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
	cmake --build $(FUZZB) -j $(JOBS)
	FUZZ_JOBS=$(JOBS) FUZZ_DEADLINE=$(FUZZ_DEADLINE) tools/run-fuzzers.sh $(FUZZB)/fuzz $(FUZZ_SECONDS)

bench: setup
	cmake -S . -B $(BENCHB) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release \
	  -DQUANDOR_BENCH=ON -DQUANDOR_TESTS=OFF
	cmake --build $(BENCHB) -j $(JOBS)
	tools/run-benchmarks.sh $(BENCHB)/bench

clean:
	rm -rf build
