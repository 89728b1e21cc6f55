# Detour's crowd on a Recast mesh (librecast-dev) is the peer of the walkers.
find_path(RECAST_INCLUDE_DIR recastnavigation/DetourCrowd.h)
find_library(RECAST_LIBRARY Recast)
find_library(DETOUR_LIBRARY Detour)
find_library(DETOUR_CROWD_LIBRARY DetourCrowd)
if(NOT RECAST_INCLUDE_DIR OR NOT RECAST_LIBRARY OR NOT DETOUR_LIBRARY OR NOT DETOUR_CROWD_LIBRARY)
  message(STATUS "bench_crowd_tick skipped: Recast/Detour (librecast-dev) not found")
  set(bench_peer_found FALSE)
endif()
