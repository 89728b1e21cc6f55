# Our walkers run as a scenario of tools/simrun over the game's data folder.
target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tools/simrun/SimRun.cpp ${CMAKE_SOURCE_DIR}/tools/simrun/SimScenario.cpp)
quandor_link(${name} gamemap game)
target_compile_definitions(${name} PRIVATE QUANDOR_DATA_DIR="${CMAKE_SOURCE_DIR}/data")
target_include_directories(${name} PRIVATE ${RECAST_INCLUDE_DIR})
target_link_libraries(${name} PRIVATE ${DETOUR_CROWD_LIBRARY} ${DETOUR_LIBRARY} ${RECAST_LIBRARY})
