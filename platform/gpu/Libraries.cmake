# The OpenGL backend runs on SDL2's windows and GL contexts; GL entry points
# are loaded through SDL, so no GL library is linked.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
target_link_libraries(platform_gpu PUBLIC PkgConfig::SDL2)

# Image files: JPEG through libjpeg-turbo, DXT blocks through libsquish.
find_package(JPEG REQUIRED)
target_link_libraries(platform_gpu PUBLIC JPEG::JPEG squish)
