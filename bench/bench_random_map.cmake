quandor_link(${name} game)
target_compile_definitions(${name} PRIVATE QUANDOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
