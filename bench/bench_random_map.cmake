quandor_link(${name} gamemap)
target_compile_definitions(${name} PRIVATE QUANDOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
