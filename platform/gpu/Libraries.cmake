# Image files: JPEG through libjpeg-turbo, DXT blocks through libsquish.
find_package(JPEG REQUIRED)
target_link_libraries(platform_gpu PUBLIC JPEG::JPEG squish)
