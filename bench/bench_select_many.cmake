# The selection runs on the actor tests' world of the default forces.
find_package(GTest REQUIRED)
target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/Game/Actors/ActorFixture.cpp)
quandor_link(${name} game)
target_link_libraries(${name} PRIVATE GTest::gtest)
target_compile_definitions(${name} PRIVATE QUANDOR_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data")
