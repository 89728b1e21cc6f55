# The fixture effects live with the test data.
target_compile_definitions(bench_effect_load PRIVATE QUANDOR_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data")
