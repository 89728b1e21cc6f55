# Faces are read and rasterised by FreeType.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
target_link_libraries(platform_font PUBLIC PkgConfig::FREETYPE)
