# The generator of the benchmark database lives in tools/.
target_compile_definitions(bench_database_load PRIVATE QUANDOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
