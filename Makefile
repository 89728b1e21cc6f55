# Quandor: the two everyday commands are `make run` and `make test`.
JOBS    ?= $(shell nproc)
BUILD   ?= build/release
ASAN    ?= build/asan
FUZZB   ?= build/fuzz
BENCHB  ?= build/bench
CMAKE_GEN := $(shell command -v ninja >/dev/null 2>&1 && echo -G Ninja)
FUZZ_SECONDS ?= 20
# ccache sees paths relative to the checkout, so that clones share hits.
export CCACHE_BASEDIR ?= $(CURDIR)

.PHONY: setup build run test test-asan test-tsan test-v3 test-clang fuzz bench clean

setup:
	@tools/setup.sh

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

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Debug build with AddressSanitizer and UndefinedBehaviorSanitizer; the engine
# allocator goes to the system heap so that the sanitizer sees every block.
# The GL driver's shader-cache writer and rasteriser threads can still be
# running when the leak checker stops the process at exit, and its tracer then
# crashes: the driver's disk cache stays off here and it rasterises on the
# calling thread. The sanitizer's record of the dynamic TLS blocks of loaded
# libraries can hold a stale block once the GL library stays loaded, which
# also crashes the tracer, so it does not track them (that can only add
# reports, not hide a leak).
test-asan: setup
	cmake -S . -B $(ASAN) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug \
	  -DQUANDOR_SANITIZE=ON -DQUANDOR_SYSTEM_ALLOCATOR=ON
	cmake --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  MESA_SHADER_CACHE_DISABLE=true LP_NUM_THREADS=0 LSAN_OPTIONS=suppressions=$(CURDIR)/tools/lsan-gl-driver.supp \
	  ctest --output-on-failure -j $(JOBS)

# The allocator's, the streaming sources' and the data-tree parser's thread tests under
# ThreadSanitizer, with the pooled allocator itself (not the system heap) as the engine allocator.
TSANB ?= build/tsan
TSAN_TESTS ?= PoolAllocatorThreadsTest.*:PoolAllocatorTest.ThreadsAllocateConcurrently
TSAN_SHELL_TESTS ?= NiAudioSourceThreads.*
TSAN_COMMON_TESTS ?= DataTreeParserTest.TwoThreadsParseAtOnce
test-tsan: setup
	cmake -S . -B $(TSANB) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUANDOR_TSAN=ON
	cmake --build $(TSANB) -j $(JOBS) --target foundation_tests
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  $(TSANB)/tests/foundation_tests --gtest_filter='$(TSAN_TESTS)'
	cmake --build $(TSANB) -j $(JOBS) --target shell_tests
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  $(TSANB)/tests/shell_tests --gtest_filter='$(TSAN_SHELL_TESTS)'
	cmake --build $(TSANB) -j $(JOBS) --target common_tests
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  $(TSANB)/tests/common_tests --gtest_filter='$(TSAN_COMMON_TESTS)'

# The logic tests again, built for x86-64-v3 (AVX2, FMA): the results must not
# change with the instruction set. Skipped where the processor lacks it.
V3 ?= build/v3
test-v3: setup
	@if grep -qw avx2 /proc/cpuinfo && grep -qw fma /proc/cpuinfo && grep -qw bmi2 /proc/cpuinfo; then \
	  cmake -S . -B $(V3) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-march=x86-64-v3 && \
	  cmake --build $(V3) -j $(JOBS) --target foundation_tests scene_tests script_tests && \
	  $(V3)/tests/foundation_tests --gtest_brief=1 && $(V3)/tests/scene_tests --gtest_brief=1 && \
	  (cd $(V3)/tests && ./script_tests --gtest_brief=1 --gtest_filter='-AllPatterns/*'); \
	else echo "test-v3: this processor does not run x86-64-v3 code; skipped"; fi

# The tests built by clang: logic results must not depend on the compiler.
CLANGB ?= build/clang
test-clang: setup
	cmake -S . -B $(CLANGB) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(CLANGB) -j $(JOBS)
	cd $(CLANGB) && ctest --output-on-failure -j $(JOBS)

fuzz: setup
	cmake -S . -B $(FUZZB) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DQUANDOR_FUZZ=ON -DQUANDOR_TESTS=OFF -DQUANDOR_SYSTEM_ALLOCATOR=ON
	cmake --build $(FUZZB) -j $(JOBS)
	tools/run-fuzzers.sh $(FUZZB)/fuzz $(FUZZ_SECONDS)

bench: setup
	cmake -S . -B $(BENCHB) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release \
	  -DQUANDOR_BENCH=ON -DQUANDOR_TESTS=OFF
	cmake --build $(BENCHB) -j $(JOBS)
	tools/run-benchmarks.sh $(BENCHB)/bench

clean:
	rm -rf build
