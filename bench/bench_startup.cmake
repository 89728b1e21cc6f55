# The two programs it starts.
add_dependencies(bench_startup quandor quandor_scene_demo)
target_compile_definitions(bench_startup PRIVATE QUANDOR_GAME_PATH="$<TARGET_FILE:quandor>"
                           QUANDOR_SCENE_DEMO_PATH="$<TARGET_FILE:quandor_scene_demo>"
                           QUANDOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
