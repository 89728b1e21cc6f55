target_include_directories(${name} PRIVATE ${RECAST_INCLUDE_DIR})
target_link_libraries(${name} PRIVATE ${DETOUR_LIBRARY} ${RECAST_LIBRARY})
