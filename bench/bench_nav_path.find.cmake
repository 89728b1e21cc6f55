# Detour and Recast (librecast-dev) are the peer of the path queries.
find_path(RECAST_INCLUDE_DIR recastnavigation/Recast.h)
find_library(RECAST_LIBRARY Recast)
find_library(DETOUR_LIBRARY Detour)
if(NOT RECAST_INCLUDE_DIR OR NOT RECAST_LIBRARY OR NOT DETOUR_LIBRARY)
  message(STATUS "bench_nav_path skipped: Recast/Detour (librecast-dev) not found")
  set(bench_peer_found FALSE)
endif()
