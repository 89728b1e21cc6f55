# The skirmish runs through tools/simrun's skirmish with the game's classes;
# the profile names its samples' frames, so the program exports its symbols.
target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tools/simrun/SimRun.cpp ${CMAKE_SOURCE_DIR}/tools/simrun/SimSkirmish.cpp)
quandor_link(${name} game)
set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
target_compile_definitions(${name} PRIVATE QUANDOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
